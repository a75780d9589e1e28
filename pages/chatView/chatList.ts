// The message list as both pages keep it: bounded, always scrolled to its newest line, and
// changed in place when a message is deleted or a risk hint arrives.

import { riskMark, showMessageDeleted } from "./renderChatRow";

// Message rows and notices together; the oldest go first.
export const CHAT_LIST_LIMIT = 200;

export const chatMessageList = () => document.getElementById("mirvak-chat-message-list");

export function trimAndScroll(list: HTMLElement): void {
  const excess = list.children.length - CHAT_LIST_LIMIT;
  for (let i = 0; i < excess; i++) list.firstElementChild?.remove();
  list.scrollTop = list.scrollHeight;
}

function messagesWithId(root: ParentNode, messageId: string): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(".mirvak-chat-message")].filter((row) => row.dataset.messageId === messageId);
}

export function markRowsDeleted(root: ParentNode, messageId: string): void {
  for (const row of messagesWithId(root, messageId)) {
    const textSpan = row.querySelector(".mirvak-chat-message-text");
    if (textSpan) showMessageDeleted(textSpan);
    row.querySelector(".mirvak-chat-message-actions")?.remove();
  }
}

// A row carries at most one hint; a second delivery of the same hint changes nothing.
export function attachRiskHint(element: Element, hint: string): void {
  if (!element.querySelector(".mirvak-chat-message-risk")) element.append(riskMark(hint));
}

export function rowElementById(list: ParentNode, rowId: number | string): HTMLElement | null {
  return [...list.querySelectorAll<HTMLElement>(".mirvak-chat-message")].find((row) => row.dataset.rowId === String(rowId)) ?? null;
}
