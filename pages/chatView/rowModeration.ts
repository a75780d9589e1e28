// The two buttons of a chat row: delete the message, warn its author. The store is written only
// after Twitch accepted the action; a refusal leaves the row as it was and says why.

import { errorMessage } from "../shell/errorMessage";
import { markChatMessageDeleted, markChatMessageWarned, type ChatMessageRow } from "../store/chatHistoryStore";
import { deleteChatMessage, warnChatUser } from "../twitch/helixChat";
import { actingIds, type ActingIds, type DockContext } from "./dockContext";
import { showMessageDeleted, warnedMark, type RowModeration } from "./renderChatRow";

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

  async function warnChatter(row: ChatMessageRow, element: HTMLElement): Promise<void> {
    if (!row.chatter_id) return;
    const button = buttonOf(element, "Warn user");
    if (button) button.disabled = true;
    try {
      const ids = await idsFor(row);
      await warnChatUser(ids.clientId, ids.accessToken, ids.channelId, row.chatter_id, WARNING_REASON, ids.userId);
    } catch (error) {
      console.error("[ChatDock] Warn user failed:", error);
      context.alert(`Warn failed: ${errorMessage(error)}`);
      if (button) button.disabled = false;
      return;
    }
    // Twitch has warned them: the row shows so even if the store cannot record it.
    await markChatMessageWarned(row.id, WARNING_REASON).catch((error: unknown) =>
      console.error("[ChatDock] Recording the warning failed:", error),
    );
    element.append(warnedMark());
    if (button) button.disabled = false;
  }

  return { deleteMessage, warnChatter };
}
