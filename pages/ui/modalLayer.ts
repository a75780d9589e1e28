// The modals open on a page, the top one last. While one is open the keyboard belongs to the top
// one: Tab and Shift+Tab go round its own controls only, Escape asks it to close. Closing gives
// focus back to the control that had it before the modal opened, so a keyboard user carries on
// where they were instead of starting again from the top of the page.

export interface ModalOptions {
  // What Escape does: the modal's own close or cancel.
  onEscape: () => void;
  // Where focus goes on opening; the modal's first control when absent.
  initialFocus?: HTMLElement | null;
  // The pages' notices and questions: drawn over every other modal, so a modal that opens
  // while one is up goes under it and waits there for the keyboard.
  onTop?: boolean;
}

interface Layer {
  element: HTMLElement;
  onEscape: () => void;
  returnTo: HTMLElement | null;
  onTop: boolean;
}

const layers: Layer[] = [];
let listening = false;

const FOCUSABLE = 'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex]';

function isShown(element: HTMLElement): boolean {
  return element.isConnected && element.closest(".hidden, [hidden]") === null;
}

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled && isShown(element),
  );
}

// A page replaced under a modal (a test loading fresh markup) leaves layers nobody can close.
function pruneDetached(): void {
  for (let at = layers.length - 1; at >= 0; at--) if (!layers[at]!.element.isConnected) layers.splice(at, 1);
}

function topLayer(): Layer | undefined {
  pruneDetached();
  return layers.at(-1);
}

function focusInto(layer: Layer, preferred?: HTMLElement | null): void {
  const target = preferred && isShown(preferred) ? preferred : (focusableIn(layer.element)[0] ?? layer.element);
  target.focus();
}

function keepTabInside(event: KeyboardEvent, layer: Layer): void {
  const controls = focusableIn(layer.element);
  const first = controls[0];
  const last = controls.at(-1);
  const active = document.activeElement;
  if (!first || !last) {
    event.preventDefault();
    layer.element.focus();
    return;
  }
  const inside = active instanceof HTMLElement && layer.element.contains(active);
  if (!inside || (event.shiftKey && (active === first || active === layer.element)) || (!event.shiftKey && active === last)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

// WebKitGTK names Shift+Tab by the key the toolkit reports for it (ISO_Left_Tab), not "Tab";
// the key code is the same for both.
function isTab(event: KeyboardEvent): boolean {
  return event.key === "Tab" || event.code === "Tab" || event.keyCode === 9;
}

function onKeyDown(event: KeyboardEvent): void {
  const layer = topLayer();
  if (!layer) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    layer.onEscape();
  } else if (isTab(event)) {
    keepTabInside(event, layer);
  }
}

function listen(): void {
  if (listening) return;
  listening = true;
  // Capture, so a control inside the page under the modal never sees the key first.
  document.addEventListener("keydown", onKeyDown, true);
}

// Opens a modal layer over `element` (the dialog box itself, not its dark backdrop) and answers
// the function that closes it; closing twice does nothing.
export function openModal(element: HTMLElement, options: ModalOptions): () => void {
  listen();
  pruneDetached();
  const active = document.activeElement;
  const layer: Layer = {
    element,
    onEscape: options.onEscape,
    returnTo: active instanceof HTMLElement && active !== document.body ? active : null,
    onTop: options.onTop ?? false,
  };
  if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
  const firstOnTop = layer.onTop ? -1 : layers.findIndex((open) => open.onTop);
  if (firstOnTop >= 0) {
    layer.returnTo = layers[firstOnTop]!.returnTo;
    layers.splice(firstOnTop, 0, layer);
  } else {
    layers.push(layer);
    focusInto(layer, options.initialFocus);
  }
  return () => closeLayer(layer);
}

function closeLayer(layer: Layer): void {
  const at = layers.indexOf(layer);
  if (at < 0) return;
  layers.splice(at, 1);
  const above = layers[at];
  if (above) {
    // A modal closed under another one: the upper one goes back to where this one came from.
    if (above.returnTo && layer.element.contains(above.returnTo)) above.returnTo = layer.returnTo;
    return;
  }
  // Focus the code moved on purpose after the modal (a field to fill in) stays where it is.
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !layer.element.contains(active)) return;
  const below = topLayer();
  const target = layer.returnTo;
  if (target && isShown(target) && (!below || below.element.contains(target))) target.focus();
  else if (below) focusInto(below);
}
