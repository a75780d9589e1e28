// The pages' own dialogs as a test meets them: the one open now, read and answered by its
// buttons the way a user does, and an answerer that presses them for a test that only cares what
// was said. Keyboard helpers press keys the way the browser would, moving focus on Tab unless a
// handler took the key.

import { DIALOG_CANCEL_ID, DIALOG_CONFIRM_ID, DIALOG_ID, DIALOG_MESSAGE_ID, DIALOG_TITLE_ID } from "../../pages/ui/dialogs";
import { focusableIn } from "../../pages/ui/modalLayer";

export interface OpenDialog {
  root: HTMLElement;
  box: HTMLElement;
  title: string;
  message: string;
  confirm: HTMLButtonElement;
  cancel: HTMLButtonElement | null;
}

export function openDialog(): OpenDialog | null {
  const root = document.getElementById(DIALOG_ID);
  if (!root) return null;
  const inside = <T extends HTMLElement>(id: string) => root.querySelector<T>(`#${id}`);
  return {
    root,
    box: root.querySelector<HTMLElement>("[role=alertdialog]")!,
    title: inside(DIALOG_TITLE_ID)?.textContent ?? "",
    message: inside(DIALOG_MESSAGE_ID)?.textContent ?? "",
    confirm: inside<HTMLButtonElement>(DIALOG_CONFIRM_ID)!,
    cancel: inside<HTMLButtonElement>(DIALOG_CANCEL_ID),
  };
}

export function theOpenDialog(): OpenDialog {
  const dialog = openDialog();
  if (!dialog) throw new Error("no dialog is open");
  return dialog;
}

export interface AnsweredDialogs {
  notices: string[];
  questions: string[];
  // Yes or no to every later question.
  answer: boolean;
}

let current: AnsweredDialogs | null = null;
let observer: MutationObserver | null = null;

function answerDialog(node: Node): void {
  if (!current || !(node instanceof HTMLElement) || node.id !== DIALOG_ID || !node.isConnected) return;
  const dialog = openDialog();
  if (!dialog) return;
  if (dialog.cancel) {
    current.questions.push(dialog.message);
    (current.answer ? dialog.confirm : dialog.cancel).click();
  } else {
    current.notices.push(dialog.message);
    dialog.confirm.click();
  }
}

function answerAdded(records: MutationRecord[]): void {
  for (const record of records) for (const node of record.addedNodes) answerDialog(node);
}

// From now on every dialog is answered as soon as it opens, and what it said is kept; the
// `notices` list can be shared with a list the caller already keeps. The latest call wins.
export function answerDialogs(options: { notices?: string[]; answer?: boolean } = {}): AnsweredDialogs {
  current = { notices: options.notices ?? [], questions: [], answer: options.answer ?? true };
  if (!observer) {
    observer = new MutationObserver(answerAdded);
    observer.observe(document, { childList: true, subtree: true });
  }
  // A dialog already waiting (opened before this call) is answered too.
  const waiting = openDialog();
  if (waiting) answerDialog(waiting.root);
  return current;
}

// Answers what opened since the last look, for a test that reads right after a click.
export function answerOpenDialogsNow(): void {
  if (observer) answerAdded(observer.takeRecords());
}

export function stopAnsweringDialogs(): void {
  current = null;
}

export function press(key: string, options: { shiftKey?: boolean } = {}): KeyboardEvent {
  const target = document.activeElement ?? document.body;
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, shiftKey: options.shiftKey ?? false });
  target.dispatchEvent(event);
  return event;
}

// Tab as the browser does it: the page's handlers first, then, unless one took the key, focus
// moves to the next (or previous) focusable control in the document.
export function pressTab(shift = false): void {
  const event = press("Tab", { shiftKey: shift });
  if (event.defaultPrevented) return;
  const order = focusableIn(document.body);
  const at = order.indexOf(document.activeElement as HTMLElement);
  const next = shift ? (at <= 0 ? order.at(-1) : order[at - 1]) : order[(at + 1) % order.length];
  next?.focus();
}
