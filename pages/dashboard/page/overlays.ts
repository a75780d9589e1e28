// Modal overlays: shown and hidden by the class `hidden`.

export function showOverlay(id: string): void {
  document.getElementById(id)?.classList.remove("hidden");
}

export function hideOverlay(id: string): void {
  document.getElementById(id)?.classList.add("hidden");
}

// A response banner: its message set, then shown until its "x" hides it (hideOverlay).
export function showResponseBanner(bannerId: string, messageId: string, text: string): void {
  const message = document.getElementById(messageId);
  if (message) message.textContent = text;
  showOverlay(bannerId);
}

// Close buttons always close; a click that lands on the dark overlay itself (not on anything
// inside the dialog) closes only the overlays that allow it.
export function bindOverlayClosing(overlayId: string, closeButtonIds: string[], closeOnOverlayClick: boolean): void {
  const overlay = document.getElementById(overlayId);
  if (!overlay) return;
  for (const buttonId of closeButtonIds) {
    document.getElementById(buttonId)?.addEventListener("click", () => hideOverlay(overlayId));
  }
  if (closeOnOverlayClick) {
    overlay.addEventListener("click", (event) => {
      if (event.target === overlay) hideOverlay(overlayId);
    });
  }
}
