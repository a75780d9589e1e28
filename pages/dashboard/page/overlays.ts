// Modal overlays: shown and hidden by the class `hidden`. A modal overlay (class `modal-overlay`)
// is also a modal for the keyboard while shown: focus moves into it, Tab stays inside, Escape
// closes it, and focus goes back to the control that opened it.

import { openModal } from "../../ui/modalLayer";

// The close of each modal overlay bound on this page, and the keyboard layer of those shown.
const closers = new WeakMap<HTMLElement, () => void>();
const openLayers = new WeakMap<HTMLElement, () => void>();

// Some features show or hide a modal by its class alone; following the class catches them too.
function followModal(overlay: HTMLElement): void {
  const close = closers.get(overlay);
  if (!close) return;
  const shown = !overlay.classList.contains("hidden");
  const closeLayer = openLayers.get(overlay);
  if (shown && !closeLayer) {
    const box = overlay.querySelector<HTMLElement>(".modal-content") ?? overlay;
    openLayers.set(overlay, openModal(box, { onEscape: close }));
  } else if (!shown && closeLayer) {
    openLayers.delete(overlay);
    closeLayer();
  }
}

export function showOverlay(id: string): void {
  const overlay = document.getElementById(id);
  overlay?.classList.remove("hidden");
  if (overlay) followModal(overlay);
}

export function hideOverlay(id: string): void {
  const overlay = document.getElementById(id);
  overlay?.classList.add("hidden");
  if (overlay) followModal(overlay);
}

// A response banner: its message set, then shown until its "x" hides it (hideOverlay).
export function showResponseBanner(bannerId: string, messageId: string, text: string): void {
  const message = document.getElementById(messageId);
  if (message) message.textContent = text;
  showOverlay(bannerId);
}

// Close buttons and Escape always close; a click that lands on the dark overlay itself (not on
// anything inside the dialog) closes only the overlays that allow it.
export function bindOverlayClosing(overlayId: string, closeButtonIds: string[], closeOnOverlayClick: boolean): void {
  const overlay = document.getElementById(overlayId);
  if (!overlay) return;
  closers.set(overlay, () => hideOverlay(overlayId));
  new MutationObserver(() => followModal(overlay)).observe(overlay, { attributes: true, attributeFilter: ["class"] });
  followModal(overlay);
  for (const buttonId of closeButtonIds) {
    document.getElementById(buttonId)?.addEventListener("click", () => hideOverlay(overlayId));
  }
  if (closeOnOverlayClick) {
    overlay.addEventListener("click", (event) => {
      if (event.target === overlay) hideOverlay(overlayId);
    });
  }
}
