// The page's own notices and questions, in place of the browser's alert and confirm, which show
// the page's address as their title and stop every script of the page until answered. One
// dialog shows at a time; a second waits until the first is answered. Texts are outside input
// as often as not (names, Twitch's error messages) and only ever go in as text.

import { openModal } from "./modalLayer";

// Stable handles for the end-to-end scenarios, which answer dialogs like a user does.
export const DIALOG_ID = "app-dialog";
export const DIALOG_TITLE_ID = "app-dialog-title";
export const DIALOG_MESSAGE_ID = "app-dialog-message";
export const DIALOG_CONFIRM_ID = "app-dialog-confirm";
export const DIALOG_CANCEL_ID = "app-dialog-cancel";

export interface NoticeOptions {
  title?: string;
}

export interface ConfirmOptions {
  // Says what the yes does ("Ban", "Disconnect", "Delete"), so the answer needs no re-reading.
  confirmLabel: string;
  cancelLabel?: string;
  title?: string;
}

interface DialogRequest {
  text: string;
  title: string;
  confirmLabel: string;
  // Absent for a notice, which has one button.
  cancelLabel: string | null;
  settle: (confirmed: boolean) => void;
}

let showing: HTMLElement | null = null;
const waiting: DialogRequest[] = [];

function element<K extends keyof HTMLElementTagNameMap>(tag: K, text: string, id: string, className = ""): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  created.id = id;
  if (className) created.className = className;
  created.textContent = text;
  return created;
}

function button(text: string, id: string, className: string): HTMLButtonElement {
  const created = element("button", text, id, className);
  created.type = "button";
  return created;
}

function open(request: DialogRequest): void {
  const overlay = document.createElement("div");
  overlay.id = DIALOG_ID;
  overlay.className = "modal-overlay app-dialog-overlay";
  const box = document.createElement("div");
  box.className = "modal-content app-dialog";
  box.setAttribute("role", "alertdialog");
  box.setAttribute("aria-modal", "true");
  box.setAttribute("aria-labelledby", DIALOG_TITLE_ID);
  box.setAttribute("aria-describedby", DIALOG_MESSAGE_ID);

  const buttons = document.createElement("div");
  buttons.className = "button-row app-dialog-buttons";
  const confirm = button(request.confirmLabel, DIALOG_CONFIRM_ID, "app-dialog-confirm");
  const cancel = request.cancelLabel === null ? null : button(request.cancelLabel, DIALOG_CANCEL_ID, "secondary app-dialog-cancel");
  if (cancel) buttons.append(cancel);
  buttons.append(confirm);
  box.append(element("h2", request.title, DIALOG_TITLE_ID), element("p", request.text, DIALOG_MESSAGE_ID, "app-dialog-message"), buttons);
  overlay.append(box);
  document.body.append(overlay);
  showing = overlay;

  let answered = false;
  const answer = (confirmed: boolean) => {
    if (answered) return;
    answered = true;
    close();
    overlay.remove();
    showing = null;
    request.settle(confirmed);
    openNext();
  };
  confirm.addEventListener("click", () => answer(true));
  cancel?.addEventListener("click", () => answer(false));
  // The safe answer has the focus, so a stray Enter never bans or deletes anyone.
  const close = openModal(box, { onEscape: () => answer(false), initialFocus: cancel ?? confirm, onTop: true });
}

function openNext(): void {
  // A dialog whose page was replaced under it can never be answered.
  if (showing && !showing.isConnected) showing = null;
  if (showing) return;
  const next = waiting.shift();
  if (next) open(next);
}

function request(text: string, title: string | undefined, confirmLabel: string, cancelLabel: string | null): Promise<boolean> {
  return new Promise((settle) => {
    waiting.push({ text: String(text), title: title ?? document.title, confirmLabel, cancelLabel, settle });
    openNext();
  });
}

// Tells the user something; resolves once they have closed it.
export async function showNotice(text: string, options: NoticeOptions = {}): Promise<void> {
  await request(text, options.title, "OK", null);
}

// Asks a yes/no question; resolves true only on the confirm button. Escape answers no.
export function askToConfirm(text: string, options: ConfirmOptions): Promise<boolean> {
  return request(text, options.title, options.confirmLabel, options.cancelLabel ?? "Cancel");
}
