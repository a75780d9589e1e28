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
// A field's control is "app-dialog-field-{name}".
export const dialogFieldId = (name: string): string => `app-dialog-field-${name}`;

export interface NoticeOptions {
  title?: string;
}

export interface ConfirmOptions {
  // Says what the yes does ("Ban", "Disconnect", "Delete"), so the answer needs no re-reading.
  confirmLabel: string;
  cancelLabel?: string;
  title?: string;
}

// What a question may ask besides yes or no: one of a few choices, or a line of text.
export type DialogField =
  | { kind: "choice"; name: string; label: string; options: { value: string; label: string }[]; initial?: string }
  | { kind: "text"; name: string; label: string; maxLength?: number; placeholder?: string; initial?: string };

export interface FormOptions extends ConfirmOptions {
  fields: DialogField[];
  // A question whose yes is hard to undo (a ban) keeps the focus on Cancel; others start at
  // their first field.
  focusFirstField?: boolean;
}

// The answers by field name; null when the user cancelled.
export type DialogAnswers = Record<string, string>;

interface DialogRequest {
  text: string;
  title: string;
  confirmLabel: string;
  // Absent for a notice, which has one button.
  cancelLabel: string | null;
  fields: DialogField[];
  focusFirstField: boolean;
  settle: (answers: DialogAnswers | null) => void;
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

function fieldControl(field: DialogField): HTMLElement {
  const wrapper = document.createElement("label");
  wrapper.className = "app-dialog-field";
  wrapper.append(field.label);
  let control: HTMLSelectElement | HTMLInputElement;
  if (field.kind === "choice") {
    control = document.createElement("select");
    for (const option of field.options) {
      const item = document.createElement("option");
      item.value = option.value;
      item.textContent = option.label;
      control.append(item);
    }
    if (field.initial !== undefined) control.value = field.initial;
  } else {
    control = document.createElement("input");
    control.type = "text";
    if (field.maxLength !== undefined) control.maxLength = field.maxLength;
    if (field.placeholder) control.placeholder = field.placeholder;
    if (field.initial !== undefined) control.value = field.initial;
  }
  control.id = dialogFieldId(field.name);
  control.name = field.name;
  wrapper.append(control);
  return wrapper;
}

function answersOf(box: HTMLElement, fields: DialogField[]): DialogAnswers {
  const answers: DialogAnswers = {};
  for (const field of fields) {
    const control = box.querySelector<HTMLInputElement | HTMLSelectElement>(`#${dialogFieldId(field.name)}`);
    answers[field.name] = control?.value ?? "";
  }
  return answers;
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
  box.append(element("h2", request.title, DIALOG_TITLE_ID), element("p", request.text, DIALOG_MESSAGE_ID, "app-dialog-message"));
  for (const field of request.fields) box.append(fieldControl(field));
  box.append(buttons);
  overlay.append(box);
  document.body.append(overlay);
  showing = overlay;

  let answered = false;
  const answer = (confirmed: boolean) => {
    if (answered) return;
    answered = true;
    const answers = confirmed ? answersOf(box, request.fields) : null;
    close();
    overlay.remove();
    showing = null;
    request.settle(answers);
    openNext();
  };
  confirm.addEventListener("click", () => answer(true));
  cancel?.addEventListener("click", () => answer(false));
  // The safe answer has the focus, so a stray Enter never bans or deletes anyone; a question with
  // fields starts at its first field unless it asks otherwise; only the confirm button sends.
  const firstField =
    request.focusFirstField && request.fields.length > 0
      ? box.querySelector<HTMLElement>(`#${dialogFieldId(request.fields[0]!.name)}`)
      : null;
  const close = openModal(box, { onEscape: () => answer(false), initialFocus: firstField ?? cancel ?? confirm, onTop: true });
}

function openNext(): void {
  // A dialog whose page was replaced under it can never be answered.
  if (showing && !showing.isConnected) showing = null;
  if (showing) return;
  const next = waiting.shift();
  if (next) open(next);
}

function request(
  text: string,
  title: string | undefined,
  confirmLabel: string,
  cancelLabel: string | null,
  fields: DialogField[] = [],
  focusFirstField = true,
): Promise<DialogAnswers | null> {
  return new Promise((settle) => {
    waiting.push({ text: String(text), title: title ?? document.title, confirmLabel, cancelLabel, fields, focusFirstField, settle });
    openNext();
  });
}

// Tells the user something; resolves once they have closed it.
export async function showNotice(text: string, options: NoticeOptions = {}): Promise<void> {
  await request(text, options.title, "OK", null);
}

// Asks a yes/no question; resolves true only on the confirm button. Escape answers no.
export async function askToConfirm(text: string, options: ConfirmOptions): Promise<boolean> {
  return (await request(text, options.title, options.confirmLabel, options.cancelLabel ?? "Cancel")) !== null;
}

// Asks a question with fields (a duration to choose, a reason to type); resolves their values by
// name on the confirm button, or null when cancelled. Escape cancels.
export function askForAnswers(text: string, options: FormOptions): Promise<DialogAnswers | null> {
  return request(
    text,
    options.title,
    options.confirmLabel,
    options.cancelLabel ?? "Cancel",
    options.fields,
    options.focusFirstField ?? true,
  );
}
