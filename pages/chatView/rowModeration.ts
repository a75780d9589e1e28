// The actions of a chat row: delete the message, time its author out, ban them, warn them. The
// store is written only after Twitch accepted the action; a refusal leaves the row as it was and
// says why.

import { errorMessage } from "../shell/errorMessage";
import { markChatMessageDeleted, markChatMessageWarned, type ChatMessageRow } from "../store/chatHistoryStore";
import { banUser, MAX_MODERATION_TEXT, timeoutUser } from "../twitch/helixBans";
import { deleteChatMessage, warnChatUser } from "../twitch/helixChat";
import { actingIds, type ActingIds, type DockContext } from "./dockContext";
import { showDockStatus } from "./dockStatus";
import { bannedMark, showMessageDeleted, timedOutMark, warnedMark, type RowModeration } from "./renderChatRow";
import { DEFAULT_TIMEOUT_SECONDS, describeTimeout, TIMEOUT_CHOICES } from "./timeoutChoices";

export const WARNING_REASON = "Please review the chat rules.";

function buttonOf(element: HTMLElement, title: string): HTMLButtonElement | null {
  return element.querySelector<HTMLButtonElement>(`.mirvak-chat-message-actions button[title="${title}"]`);
}

export function createRowModeration(context: DockContext): RowModeration {
  // A row is acted on in the channel it was written in: the chat window shows rows of whatever
  // channel the dashboard forwards.
  async function idsFor(row: ChatMessageRow): Promise<ActingIds> {
    const ids = await actingIds(context);
    return row.broadcaster_id ? { ...ids, channelId: row.broadcaster_id } : ids;
  }

  async function deleteMessage(row: ChatMessageRow, element: HTMLElement): Promise<void> {
    if (!row.message_id) return;
    const button = buttonOf(element, "Delete message");
    if (button) button.disabled = true;
    try {
      const ids = await idsFor(row);
      await deleteChatMessage(ids.clientId, ids.accessToken, ids.channelId, row.message_id, ids.userId);
    } catch (error) {
      console.error("[ChatDock] Delete message failed:", error);
      context.alert(`Delete failed: ${errorMessage(error)}`);
      if (button) button.disabled = false;
      return;
    }
    // Twitch has deleted it: the row shows so even if the store cannot record it.
    await markChatMessageDeleted(row.id).catch((error: unknown) => console.error("[ChatDock] Recording the deletion failed:", error));
    const textSpan = element.querySelector(".mirvak-chat-message-text");
    if (textSpan) showMessageDeleted(textSpan);
    element.querySelector(".mirvak-chat-message-actions")?.remove();
  }

  // Twitch shows the warning's reason to the chatter, who must acknowledge it before chatting
  // again; the moderator words it, starting from the house text.
  async function warnChatter(row: ChatMessageRow, element: HTMLElement): Promise<void> {
    if (!row.chatter_id) return;
    const name = row.chatter_name || "this user";
    const answers = await context.ask(`${name} sees this reason and must acknowledge it before chatting again.`, {
      title: `Warn ${name}`,
      confirmLabel: "Warn",
      fields: [{ kind: "text", name: "reason", label: "Reason", maxLength: MAX_MODERATION_TEXT, initial: WARNING_REASON }],
    });
    if (!answers) return;
    const reason = answers.reason?.trim() || WARNING_REASON;
    const button = buttonOf(element, "Warn user");
    if (button) button.disabled = true;
    try {
      const ids = await idsFor(row);
      await warnChatUser(ids.clientId, ids.accessToken, ids.channelId, row.chatter_id, reason, ids.userId);
    } catch (error) {
      console.error("[ChatDock] Warn user failed:", error);
      context.alert(`Warn failed: ${errorMessage(error)}`);
      if (button) button.disabled = false;
      return;
    }
    // Twitch has warned them: the row shows so even if the store cannot record it.
    await markChatMessageWarned(row.id, reason).catch((error: unknown) => console.error("[ChatDock] Recording the warning failed:", error));
    element.append(warnedMark());
    if (button) button.disabled = false;
    showDockStatus(`${name} has been warned.`);
  }

  // Asks how long and why, then times the author out; the row and the dock's status line say
  // what happened ("ViewerVal timed out for 10 minutes.").
  async function timeoutChatter(row: ChatMessageRow, element: HTMLElement): Promise<void> {
    if (!row.chatter_id) return;
    const name = row.chatter_name || "this user";
    const answers = await context.ask(`${name} will not be able to chat in this channel until the timeout ends.`, {
      title: `Timeout ${name}`,
      confirmLabel: "Timeout",
      fields: [
        {
          kind: "choice",
          name: "duration",
          label: "How long",
          options: TIMEOUT_CHOICES.map(({ seconds, label }) => ({ value: String(seconds), label })),
          initial: String(DEFAULT_TIMEOUT_SECONDS),
        },
        { kind: "text", name: "reason", label: "Reason (optional)", maxLength: MAX_MODERATION_TEXT },
      ],
    });
    if (!answers) return;
    const seconds = Number(answers.duration);
    const reason = answers.reason?.trim() || undefined;
    const button = buttonOf(element, "Timeout user");
    if (button) button.disabled = true;
    try {
      const ids = await idsFor(row);
      await timeoutUser(ids.clientId, ids.accessToken, ids.channelId, row.chatter_id, seconds, reason, ids.userId);
    } catch (error) {
      console.error("[ChatDock] Timeout failed:", error);
      context.alert(`Timeout failed: ${errorMessage(error)}`);
      return;
    } finally {
      if (button) button.disabled = false;
    }
    element.append(timedOutMark(`timed out ${describeTimeout(seconds)}`));
    showDockStatus(`${name} timed out for ${describeTimeout(seconds)}.`);
  }

  // A ban is permanent: the question keeps the focus on Cancel, so a stray Enter after the key bans
  // no one, and the reason is offered, never required.
  async function banChatter(row: ChatMessageRow, element: HTMLElement): Promise<void> {
    if (!row.chatter_id) return;
    const name = row.chatter_name || "this user";
    let ids: ActingIds;
    try {
      ids = await idsFor(row);
    } catch (error) {
      console.error("[ChatDock] Ban failed:", error);
      context.alert(`Ban failed: ${errorMessage(error)}`);
      return;
    }
    const where = ids.channelId === ids.userId ? "your channel" : "this channel";
    const answers = await context.ask(`Ban ${name} from ${where}?`, {
      title: `Ban ${name}`,
      confirmLabel: "Ban",
      fields: [{ kind: "text", name: "reason", label: "Reason (optional)", maxLength: MAX_MODERATION_TEXT }],
      focusFirstField: false,
    });
    if (!answers) return;
    const reason = answers.reason?.trim() || null;
    try {
      await banUser(ids.clientId, ids.accessToken, ids.channelId, row.chatter_id, reason, ids.userId);
    } catch (error) {
      console.error("[ChatDock] Ban failed:", error);
      context.alert(`Ban failed: ${errorMessage(error)}`);
      return;
    }
    element.append(bannedMark());
    showDockStatus(`${name} has been banned.`);
  }

  return { deleteMessage, timeoutChatter, banChatter, warnChatter };
}
