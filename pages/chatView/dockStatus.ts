// The dock's one status line under the composer: what the last send or moderation action did.
// It is a live region, so a screen reader hears each new text.

export const DOCK_STATUS_ID = "mirvak-chat-status";

export function showDockStatus(text: string): void {
  const status = document.getElementById(DOCK_STATUS_ID);
  if (status) status.textContent = text;
}
