// The user card: a click on a chatter's name opens who they are in the working channel (account
// and follow age, roles, ban state), what they wrote here as the local history kept it, what
// this app saw done to them, and the moderation actions on them in one place. Each action says
// what happened on the card's own status line; a refusal shows Twitch's message.

import { errorMessage } from "../../shell/errorMessage";
import { CHAT_MESSAGE_DELETED, loadChatterMessages, markChatMessageDeleted, type ChatMessageRow } from "../../store/chatHistoryStore";
import { loadUserModeration, type ModerationLogEntry } from "../../store/moderationLogStore";
import { banUser, timeoutUser, unbanUser } from "../../twitch/helixBans";
import { deleteChatMessage, warnChatUser } from "../../twitch/helixChat";
import { addModerator, addVip, removeModerator, removeVip } from "../../twitch/helixMemberActions";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { describeTimeout, TIMEOUT_CHOICES } from "../../chatView/timeoutChoices";
import { askToConfirm } from "../../ui/dialogs";
import { describeLogEntry } from "../page/moderationNotices";
import { bindOverlayClosing, showOverlay } from "../page/overlays";
import { isModeratingOtherChannel } from "../page/broadcasterOnly";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { describeAccount, describeBan, describeFollow, describeRoles, type UserCardTarget } from "./userCardFacts";

export type { UserCardTarget };

export const USER_CARD_ID = "user-card-modal";
export const WARN_NEEDS_REASON = "Type the reason for the warning first: Twitch shows it to them.";
export const NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS first.";

export interface UserCardOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
  confirm: typeof askToConfirm;
}

export interface UserCardFeature {
  // Binds the card's close button once the page's markup is there.
  registerUserCard(): void;
  // Shows the card at once and fills in its lookups as they answer; settles when all are drawn.
  openUserCard(target: UserCardTarget): Promise<void>;
  // A moderation entry just stored: the open card of that user lists it.
  noteModeration(entry: ModerationLogEntry): void;
}

function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function button(text: string, label: string, action: () => unknown): HTMLButtonElement {
  const element = document.createElement("button");
  element.type = "button";
  element.className = "secondary";
  element.textContent = text;
  element.setAttribute("aria-label", label);
  element.addEventListener("click", () => void action());
  return element;
}

function timeOf(stamp: string | undefined): HTMLTimeElement {
  const time = document.createElement("time");
  // SQLite's CURRENT_TIMESTAMP is UTC without a zone; the log's own stamps are ISO already.
  const iso = stamp && !stamp.includes("T") ? `${stamp.replace(" ", "T")}Z` : (stamp ?? "");
  const at = new Date(iso);
  time.dateTime = iso;
  time.textContent = Number.isNaN(at.getTime()) ? "" : at.toLocaleString([], { dateStyle: "short", timeStyle: "short" });
  return time;
}

function setFact(key: string, label: string, value: string): void {
  const facts = byId("user-card-facts");
  if (!facts) return;
  let term = facts.querySelector<HTMLElement>(`dt[data-fact="${key}"]`);
  if (!term) {
    term = document.createElement("dt");
    term.dataset.fact = key;
    term.textContent = label;
    const detail = document.createElement("dd");
    detail.dataset.fact = key;
    facts.append(term, detail);
  }
  const detail = facts.querySelector<HTMLElement>(`dd[data-fact="${key}"]`);
  if (detail) detail.textContent = value;
}

export function createUserCard(overrides: Partial<UserCardOptions> = {}): UserCardFeature {
  const options: UserCardOptions = { loadCredentials: loadTwitchCredentials, confirm: askToConfirm, ...overrides };
  // The card shown now; a lookup that answers for an earlier one is dropped.
  let shown: { target: UserCardTarget; channelId: string; generation: number } | null = null;
  let generation = 0;

  const isCurrent = (card: typeof shown) => card !== null && shown === card && card.generation === generation;
  const say = (text: string) => {
    const status = byId("user-card-status");
    if (status) status.textContent = text;
  };

  // The signed-in user acts, in the working channel: as the broadcaster on the own channel, as
  // a moderator on a moderated one.
  async function acting(card: NonNullable<typeof shown>): Promise<{ credentials: TwitchCredentials; moderatorId: string } | null> {
    const credentials = await options.loadCredentials();
    if (!credentials.clientId || !credentials.accessToken || !credentials.broadcasterId || !card.channelId) {
      say(NOT_CONNECTED);
      return null;
    }
    return { credentials, moderatorId: credentials.broadcasterId };
  }

  // Runs one action with its button disabled; the status line says what happened or Twitch's refusal.
  async function act(control: HTMLButtonElement, failure: string, run: () => Promise<string | null>): Promise<void> {
    const card = shown;
    if (!card) return;
    control.disabled = true;
    say("");
    try {
      const done = await run();
      if (done && isCurrent(card)) say(done);
      if (done && isCurrent(card)) void showBanState(card);
    } catch (error) {
      console.error(`[UserCard] ${failure}:`, error);
      if (isCurrent(card)) say(`${failure}: ${errorMessage(error)}`);
    } finally {
      control.disabled = false;
    }
  }

  function reason(): string {
    return byId<HTMLInputElement>("user-card-reason")?.value.trim() ?? "";
  }

  function drawActions(card: NonNullable<typeof shown>): void {
    const name = card.target.userName;
    const timeouts = byId("user-card-timeouts");
    timeouts?.replaceChildren(
      ...TIMEOUT_CHOICES.map(({ seconds, label }) => {
        const control: HTMLButtonElement = button(label.toUpperCase(), `Timeout ${name} for ${label}`, () =>
          act(control, "Timeout failed", async () => {
            const ids = await acting(card);
            if (!ids) return null;
            const { clientId, accessToken } = ids.credentials;
            await timeoutUser(clientId, accessToken, card.channelId, card.target.userId, seconds, reason() || undefined, ids.moderatorId);
            return `${name} timed out for ${describeTimeout(seconds)}.`;
          }),
        );
        return control;
      }),
    );
    const ban: HTMLButtonElement = button("BAN", `Ban ${name}`, () =>
      act(ban, "Ban failed", async () => {
        const confirmed = await options.confirm(`${name} will not be able to chat in this channel until someone unbans them.`, {
          title: `Ban ${name}`,
          confirmLabel: "Ban",
        });
        if (!confirmed) return null;
        const ids = await acting(card);
        if (!ids) return null;
        const { clientId, accessToken } = ids.credentials;
        await banUser(clientId, accessToken, card.channelId, card.target.userId, reason() || null, ids.moderatorId);
        return `${name} has been banned.`;
      }),
    );
    ban.classList.replace("secondary", "danger");
    const unban: HTMLButtonElement = button("UNBAN", `Unban ${name}: lift a ban or a timeout`, () =>
      act(unban, "Unban failed", async () => {
        const ids = await acting(card);
        if (!ids) return null;
        const { clientId, accessToken } = ids.credentials;
        await unbanUser(clientId, accessToken, card.channelId, card.target.userId, ids.moderatorId);
        return `${name} has been unbanned.`;
      }),
    );
    const warn: HTMLButtonElement = button("WARN", `Warn ${name}`, () =>
      act(warn, "Warn failed", async () => {
        const why = reason();
        if (!why) {
          byId("user-card-reason")?.focus();
          return WARN_NEEDS_REASON;
        }
        const ids = await acting(card);
        if (!ids) return null;
        const { clientId, accessToken } = ids.credentials;
        await warnChatUser(clientId, accessToken, card.channelId, card.target.userId, why, ids.moderatorId);
        return `${name} has been warned.`;
      }),
    );
    byId("user-card-actions")?.replaceChildren(ban, unban, warn, ...roleButtons(card));
  }

  // Moderator and VIP status are the broadcaster's to give, on the own channel, to someone else.
  function roleButtons(card: NonNullable<typeof shown>): HTMLButtonElement[] {
    const name = card.target.userName;
    if (isModeratingOtherChannel(pageState) || card.target.userId === card.channelId) return [];
    const isModerator =
      card.target.badges?.moderator === true || pageState.channelModerators.some((member) => member.user_id === card.target.userId);
    const isVip = card.target.badges?.vip === true || pageState.vipIds.has(card.target.userId);
    const role = (on: boolean, kind: "mod" | "VIP"): HTMLButtonElement => {
      const word = kind === "mod" ? "mod" : "VIP";
      let granted = on;
      const control: HTMLButtonElement = button("", "", () =>
        act(control, `Changing ${word} status failed`, async () => {
          const ids = await acting(card);
          if (!ids) return null;
          const { clientId, accessToken } = ids.credentials;
          const change = kind === "mod" ? (granted ? removeModerator : addModerator) : granted ? removeVip : addVip;
          await change(clientId, accessToken, card.channelId, card.target.userId);
          granted = !granted;
          label();
          if (kind === "mod") return granted ? `${name} is now a moderator.` : `${name} is no longer a moderator.`;
          return granted ? `${name} is now a VIP.` : `${name} is no longer a VIP.`;
        }),
      );
      const label = () => {
        control.textContent = `${granted ? "−" : "+"}${kind === "mod" ? "MOD" : "VIP"}`;
        control.setAttribute("aria-label", granted ? `Remove ${word} status from ${name}` : `Add ${word} status to ${name}`);
      };
      label();
      return control;
    };
    return [role(isModerator, "mod"), role(isVip, "VIP")];
  }

  function messageItem(card: NonNullable<typeof shown>, row: ChatMessageRow): HTMLLIElement {
    const item = document.createElement("li");
    const deleted = row.status_note === CHAT_MESSAGE_DELETED;
    const words = document.createElement("span");
    words.textContent = deleted ? "[message deleted]" : row.text;
    item.append(timeOf(row.created_at), words);
    if (deleted || !row.message_id) return item;
    const excerpt = row.text.length > 40 ? `${row.text.slice(0, 40)}…` : row.text;
    const control: HTMLButtonElement = button("DELETE", `Delete ${card.target.userName}'s message: ${excerpt}`, () =>
      act(control, "Delete failed", async () => {
        const ids = await acting(card);
        if (!ids) return null;
        const { clientId, accessToken } = ids.credentials;
        await deleteChatMessage(clientId, accessToken, card.channelId, row.message_id, ids.moderatorId);
        await markChatMessageDeleted(row.id).catch((error: unknown) => console.error("[UserCard] Recording the deletion failed:", error));
        words.textContent = "[message deleted]";
        control.remove();
        return `${card.target.userName}'s message has been deleted.`;
      }),
    );
    item.append(control);
    return item;
  }

  async function showMessages(card: NonNullable<typeof shown>): Promise<void> {
    const rows = await loadChatterMessages(card.channelId, card.target.userId);
    if (!isCurrent(card)) return;
    const list = byId("user-card-messages");
    const items = rows.map((row) => messageItem(card, row));
    if (items.length === 0) {
      const none = document.createElement("li");
      none.textContent = "No messages kept from them in this channel.";
      items.push(none);
    }
    list?.replaceChildren(...items);
  }

  async function showHistory(card: NonNullable<typeof shown>): Promise<void> {
    const entries = await loadUserModeration(card.channelId, card.target.userId);
    if (!isCurrent(card)) return;
    const items = entries.map((entry) => {
      const item = document.createElement("li");
      const { text, detail } = describeLogEntry(entry);
      item.append(timeOf(entry.created_at), detail ? `${text} ${detail}` : text);
      return item;
    });
    if (items.length === 0) {
      const none = document.createElement("li");
      none.textContent = "Nothing seen by this app.";
      items.push(none);
    }
    byId("user-card-history")?.replaceChildren(...items);
  }

  async function showBanState(card: NonNullable<typeof shown>): Promise<void> {
    const credentials = await options.loadCredentials();
    const text = await describeBan(credentials, card.channelId, card.target.userId);
    if (isCurrent(card)) setFact("ban", "Ban", text);
  }

  async function showFacts(card: NonNullable<typeof shown>): Promise<void> {
    const credentials = await options.loadCredentials();
    const lookups: Array<[key: string, label: string, value: Promise<string>]> = [
      ["account", "Account made", describeAccount(credentials, card.target.userId)],
      ["follow", "Following since", describeFollow(credentials, card.channelId, card.target.userId)],
    ];
    await Promise.all([
      ...lookups.map(async ([key, label, value]) => {
        const text = await value.catch((error: unknown) => `Could not check: ${errorMessage(error)}`);
        if (isCurrent(card)) setFact(key, label, text);
      }),
      showBanState(card),
    ]);
  }

  async function openUserCard(target: UserCardTarget): Promise<void> {
    if (!target.userId) return;
    generation += 1;
    const card = { target, channelId: workingChannel(pageState).id, generation };
    shown = card;
    const name = byId("user-card-name");
    if (name) name.textContent = target.userName || "This user";
    byId("user-card-facts")?.replaceChildren();
    setFact("roles", "In this channel", describeRoles(target, card.channelId, pageState));
    for (const [key, label] of [
      ["account", "Account made"],
      ["follow", "Following since"],
      ["ban", "Ban"],
    ]) {
      setFact(key!, label!, "Looking up…");
    }
    const reasonField = byId<HTMLInputElement>("user-card-reason");
    if (reasonField) reasonField.value = "";
    say("");
    byId("user-card-messages")?.replaceChildren();
    byId("user-card-history")?.replaceChildren();
    drawActions(card);
    showOverlay(USER_CARD_ID);
    await Promise.all([showFacts(card), showMessages(card), showHistory(card)]);
  }

  function noteModeration(entry: ModerationLogEntry): void {
    const card = shown;
    if (!card || entry.broadcaster_id !== card.channelId || entry.user_id !== card.target.userId) return;
    if (byId(USER_CARD_ID)?.classList.contains("hidden")) return;
    void showHistory(card);
  }

  return {
    registerUserCard: () => bindOverlayClosing(USER_CARD_ID, ["btn-close-user-card"], true),
    openUserCard,
    noteModeration,
  };
}
