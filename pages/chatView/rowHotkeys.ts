// The chat list from the keyboard. The list is one tab stop: the row that last had the focus, or
// the newest message while none has. Up and Down move between message rows (notices are only
// read, never focused), Home and End go to the oldest and newest, Left and Right walk a row's own
// buttons. A focused row that may be moderated takes single keys for its actions, so a busy chat
// is moderated without reaching for the mouse.

export type RowKeyAction = "deleteMessage" | "timeoutChatter" | "banChatter" | "warnChatter";

// As `aria-keyshortcuts` names them, for a row that may be moderated.
export function rowKeyShortcuts(withBan: boolean): string {
  return withBan ? "Delete D T B W" : "Delete D T W";
}

const ROW_KEYS: Record<string, RowKeyAction> = {
  delete: "deleteMessage",
  d: "deleteMessage",
  t: "timeoutChatter",
  b: "banChatter",
  w: "warnChatter",
};

const MESSAGE_ROW = ".mirvak-chat-message:not(.mirvak-chat-system-notice)";
const ROW_BUTTON = "button";

// A question or a modal panel has the keyboard while it is up: keys meant for the page under it
// must not act behind the user's back.
export function isDialogOpen(): boolean {
  for (const element of document.querySelectorAll<HTMLElement>(".modal-overlay, [aria-modal='true']")) {
    if (element.closest(".hidden, [hidden]") === null) return true;
  }
  return false;
}

function hasModifier(event: KeyboardEvent): boolean {
  return event.ctrlKey || event.altKey || event.metaKey;
}

// The action a key asks of the focused row, or null when the key is not for it: typed into a
// control inside the row, held down, with a modifier (the desktop's own shortcuts), or while a
// dialog is up.
export function rowKeyAction(event: KeyboardEvent, row: HTMLElement): RowKeyAction | null {
  if (event.target !== row || event.repeat || event.defaultPrevented || hasModifier(event)) return null;
  const key = event.key.toLowerCase();
  if (!Object.hasOwn(ROW_KEYS, key) || isDialogOpen()) return null;
  return ROW_KEYS[key]!;
}

function messageRows(list: HTMLElement): HTMLElement[] {
  return [...list.children].filter((child): child is HTMLElement => child instanceof HTMLElement && child.matches(MESSAGE_ROW));
}

function rowOf(list: HTMLElement, target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const row = target.closest<HTMLElement>(MESSAGE_ROW);
  return row && row.parentElement === list ? row : null;
}

function isFocusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    // An engine without the selector: the focus is taken to be the keyboard's.
    return true;
  }
}

const installed = new WeakSet<HTMLElement>();

// Idempotent, so each page calls it wherever it takes hold of the list; the list lives as long
// as the page.
export function installRowFocus(list: HTMLElement): void {
  if (installed.has(list)) return;
  installed.add(list);
  let current: HTMLElement | null = null;

  function holdTabStop(row: HTMLElement): void {
    for (const other of list.querySelectorAll<HTMLElement>(`${MESSAGE_ROW}[tabindex="0"]`)) if (other !== row) other.tabIndex = -1;
    row.tabIndex = 0;
  }

  function focusRow(target: HTMLElement): void {
    current = rowOf(list, target) ?? current;
    if (current) holdTabStop(current);
    target.focus();
    target.scrollIntoView?.({ block: "nearest" });
  }

  // Rows come and go (arrivals, the list's limit, a channel switch): the tab stop stays on the
  // chosen row while it is shown, else moves to the newest message.
  function keepTabStop(): void {
    if (current && current.parentElement !== list) current = null;
    const stop = current ?? messageRows(list).at(-1);
    if (stop) holdTabStop(stop);
    // New lines scroll the list to its end; the row being worked on from the keyboard stays in
    // view instead. A button that merely kept the focus after a click lets the list follow chat.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== list && list.contains(active) && isFocusVisible(active)) {
      active.scrollIntoView?.({ block: "nearest" });
    }
  }

  function onKeyDown(event: KeyboardEvent): void {
    if (event.defaultPrevented || hasModifier(event) || event.shiftKey) return;
    const row = rowOf(list, event.target);
    if (!row) return;
    const rows = messageRows(list);
    const at = rows.indexOf(row);
    const buttons = [row, ...row.querySelectorAll<HTMLElement>(ROW_BUTTON)].filter((element) => !(element as HTMLButtonElement).disabled);
    const inRow = buttons.indexOf(event.target as HTMLElement);
    let next: HTMLElement | undefined;
    switch (event.key) {
      case "ArrowUp":
        next = rows[at - 1];
        break;
      case "ArrowDown":
        next = rows[at + 1];
        break;
      case "Home":
        next = rows[0];
        break;
      case "End":
        next = rows.at(-1);
        break;
      case "ArrowRight":
        next = buttons[inRow + 1];
        break;
      case "ArrowLeft":
        next = inRow > 0 ? buttons[inRow - 1] : undefined;
        break;
      default:
        return;
    }
    event.preventDefault();
    if (next) focusRow(next);
  }

  list.addEventListener("keydown", onKeyDown);
  list.addEventListener("focusin", (event) => {
    const row = rowOf(list, event.target);
    if (row) {
      current = row;
      holdTabStop(row);
    }
  });
  new MutationObserver(keepTabStop).observe(list, { childList: true });
  keepTabStop();
}

export function withRowFocus(list: HTMLElement | null): HTMLElement | null {
  if (list) installRowFocus(list);
  return list;
}
