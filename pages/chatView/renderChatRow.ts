// One chat row as the dock shows it, built from elements and text nodes only: chat text,
// names, emote ids and colours are hostile input, and none of them is ever parsed as markup.

import { CHAT_MESSAGE_DELETED, type ChatMessageRow } from "../store/chatHistoryStore";
import { rowKeyAction, rowKeyShortcuts } from "./rowHotkeys";

export const MESSAGE_DELETED_TEXT = "[message deleted]";
export const WARNED_TEXT = " [warned]";

// Twitch sends the chat colour as "#RRGGBB"; anything else (a name, a function, a second
// declaration smuggled in) never reaches a style.
const CHAT_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

export function isChatColour(value: string): boolean {
  return CHAT_COLOUR.test(value);
}

// What a row's buttons and keys do; absent on a page without moderation. A ban has a key only:
// it is the one action that cannot be taken back with a wait, so it is never a stray click away.
export interface RowModeration {
  deleteMessage(row: ChatMessageRow, element: HTMLElement): unknown;
  timeoutChatter(row: ChatMessageRow, element: HTMLElement): unknown;
  // Absent where banning is not offered; the row then has no B key.
  banChatter?(row: ChatMessageRow, element: HTMLElement): unknown;
  warnChatter(row: ChatMessageRow, element: HTMLElement): unknown;
}

export interface RowRendering {
  // The emote image service's base address of this build; without it emotes show as text.
  emoteBaseUrl: string;
  moderation?: RowModeration;
  // Opens the author's user card; without it the name is plain text.
  openUserCard?: (row: ChatMessageRow) => unknown;
}

function span(className: string, text?: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

// The emote id becomes one path segment, encoded, so no id can leave the emote folder.
export function emoteImageUrl(emoteBaseUrl: string, emoteId: string): string {
  return `${emoteBaseUrl.replace(/\/+$/, "")}/emoticons/v2/${encodeURIComponent(emoteId)}/default/dark/1.0`;
}

function parsedFragments(fragments: string): unknown[] {
  try {
    const parsed: unknown = JSON.parse(fragments);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

function fragmentNode(fragment: unknown, emoteBaseUrl: string): Node {
  const record = fragment && typeof fragment === "object" ? (fragment as Record<string, unknown>) : {};
  const text = typeof record.text === "string" ? record.text : "";
  const emote = record.emote && typeof record.emote === "object" ? (record.emote as Record<string, unknown>) : null;
  const emoteId = emote && (typeof emote.id === "string" || typeof emote.id === "number") ? String(emote.id) : "";
  if (record.type === "emote" && emoteId && emoteBaseUrl) {
    const image = document.createElement("img");
    image.className = "mirvak-chat-emote";
    image.src = emoteImageUrl(emoteBaseUrl, emoteId);
    image.alt = text;
    return image;
  }
  return document.createTextNode(text);
}

// What a focused row reads out: who wrote what.
export function rowLabel(author: string, text: string): string {
  return `${author}: ${text}`;
}

// A deleted message can no longer be acted on: its row reads as deleted and offers no keys.
export function showMessageDeleted(textSpan: Element): void {
  textSpan.classList.add("is-deleted");
  textSpan.textContent = MESSAGE_DELETED_TEXT;
  const row = textSpan.closest<HTMLElement>(".mirvak-chat-message");
  if (!row) return;
  row.removeAttribute("aria-keyshortcuts");
  const author = row.querySelector(".mirvak-chat-message-author")?.textContent ?? "";
  row.setAttribute("aria-label", rowLabel(author, MESSAGE_DELETED_TEXT));
}

function messageText(row: ChatMessageRow, emoteBaseUrl: string): HTMLSpanElement {
  const textSpan = span("mirvak-chat-message-text");
  if (row.status_note === CHAT_MESSAGE_DELETED) {
    showMessageDeleted(textSpan);
    return textSpan;
  }
  const fragments = parsedFragments(row.fragments);
  if (fragments.length === 0) textSpan.textContent = row.text;
  else for (const fragment of fragments) textSpan.append(fragmentNode(fragment, emoteBaseUrl));
  return textSpan;
}

function author(row: ChatMessageRow, openUserCard?: (row: ChatMessageRow) => unknown): HTMLElement {
  const name: HTMLElement = openUserCard && row.chatter_id ? document.createElement("button") : span("mirvak-chat-message-author");
  if (name instanceof HTMLButtonElement) {
    name.type = "button";
    name.className = "mirvak-chat-message-author mirvak-chat-author-button";
    name.setAttribute("aria-label", `Open the user card of ${row.chatter_name}`);
    // Reached with Left and Right from its row; the list is one tab stop.
    name.tabIndex = -1;
    name.addEventListener("click", () => void openUserCard?.(row));
  }
  name.textContent = row.chatter_name;
  if (row.is_broadcaster) name.classList.add("is-streamer");
  else if (row.is_moderator) name.classList.add("is-moderator");
  if (row.color && isChatColour(row.color)) name.style.color = row.color;
  return name;
}

// The symbol alone says nothing to a screen reader, and every row has the same three: the name says
// what the button does and to whom.
function actionButton(title: string, name: string, symbol: string, action: () => unknown): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "mirvak-chat-action-btn";
  button.title = title;
  button.setAttribute("aria-label", name);
  button.tabIndex = -1;
  button.textContent = symbol;
  button.addEventListener("click", () => void action());
  return button;
}

export function warnedMark(): HTMLSpanElement {
  return span("mirvak-chat-message-warned", WARNED_TEXT);
}

export function timedOutMark(text: string): HTMLSpanElement {
  return span("mirvak-chat-message-timed-out", ` [${text}]`);
}

// Looks like the timeout's mark: both say the chatter is out of the chat.
export function bannedMark(): HTMLSpanElement {
  return span("mirvak-chat-message-timed-out mirvak-chat-message-banned", " [banned]");
}

export function riskMark(hint: string): HTMLSpanElement {
  return span("mirvak-chat-message-risk", hint);
}

export function renderChatRow(row: ChatMessageRow, { emoteBaseUrl, moderation, openUserCard }: RowRendering): HTMLElement {
  const element = document.createElement("div");
  element.className = "mirvak-chat-message";
  element.dataset.messageId = row.message_id || "";
  element.dataset.rowId = String(row.id);
  element.dataset.chatterId = row.chatter_id || "";
  element.setAttribute("role", "article");
  element.tabIndex = -1;
  const deleted = row.status_note === CHAT_MESSAGE_DELETED;
  element.setAttribute("aria-label", rowLabel(row.chatter_name, deleted ? MESSAGE_DELETED_TEXT : row.text));

  if (row.is_sub || row.is_vip) {
    const marks = [row.is_sub ? "♥" : "", row.is_vip ? "♦" : ""].filter(Boolean).join(" ");
    element.append(span("mirvak-chat-message-badges", marks), " ");
  }
  element.append(author(row, openUserCard), ": ", messageText(row, emoteBaseUrl));

  if (moderation && !deleted && !row.is_broadcaster) {
    const actions = span("mirvak-chat-message-actions");
    const buttons = {
      deleteMessage: actionButton("Delete message", `Delete ${row.chatter_name}'s message`, "🗑", () =>
        moderation.deleteMessage(row, element),
      ),
      timeoutChatter: actionButton("Timeout user", `Timeout ${row.chatter_name}`, "⏱", () => moderation.timeoutChatter(row, element)),
      warnChatter: actionButton("Warn user", `Warn ${row.chatter_name}`, "⚠", () => moderation.warnChatter(row, element)),
    };
    actions.append(buttons.deleteMessage, buttons.timeoutChatter, buttons.warnChatter);
    element.append(actions);
    const banChatter = moderation.banChatter?.bind(moderation);
    element.setAttribute("aria-keyshortcuts", rowKeyShortcuts(!!banChatter));
    element.addEventListener("keydown", (event) => {
      const action = rowKeyAction(event, element);
      // The keys go with the buttons: none once the message is deleted, none while its action runs.
      if (!action || !actions.isConnected) return;
      if (action === "banChatter") {
        if (!banChatter) return;
        event.preventDefault();
        void banChatter(row, element);
        return;
      }
      if (buttons[action].disabled) return;
      event.preventDefault();
      void moderation[action](row, element);
    });
  }
  if (row.warned_at) element.append(warnedMark());
  if (row.risk_hint) element.append(riskMark(row.risk_hint));
  return element;
}

export function renderDockNotice(text: string): HTMLElement {
  const element = document.createElement("div");
  element.className = "mirvak-chat-message mirvak-chat-system-notice";
  element.textContent = text;
  return element;
}
