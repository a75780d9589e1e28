// The header's status line: short messages that put back what was there before, and the
// "Last Update" time.

import { getClock } from "../../shell/clock";
import { pageState } from "./pageState";

export const STATUS_LINE_ID = "status-server";
export const DEFAULT_FLASH_MS = 2500;

// The one answer to an action asked for before the Twitch credentials are loaded.
export const CREDENTIALS_NOT_READY = "Twitch credentials are not ready yet.";

export function flashStatus(text: string, durationMs: number = DEFAULT_FLASH_MS): void {
  const line = document.getElementById(STATUS_LINE_ID);
  if (!line) return;
  const clock = getClock();
  // Only the first of overlapping flashes remembers the line, so the last one to end puts
  // back the text from before any of them.
  if (pageState.timers.statusFlash === null) pageState.statusTextBeforeFlash = line.textContent ?? "";
  line.textContent = text;
  if (pageState.timers.statusFlash !== null) clock.clearTimeout(pageState.timers.statusFlash);
  pageState.timers.statusFlash = clock.setTimeout(() => {
    pageState.timers.statusFlash = null;
    const target = document.getElementById(STATUS_LINE_ID);
    if (target) target.textContent = pageState.statusTextBeforeFlash ?? "";
    pageState.statusTextBeforeFlash = null;
  }, durationMs);
}

export function formatLastUpdate(now: number): string {
  return `Last Update: ${new Date(now).toLocaleTimeString()}`;
}

// While a short message shows, the new time becomes what the message gives way to: written
// straight into the line it would hide the message at once, and the message's end would then
// put back the older time.
export function showLastUpdate(): void {
  const line = document.getElementById(STATUS_LINE_ID);
  if (!line) return;
  const text = formatLastUpdate(getClock().now());
  if (pageState.timers.statusFlash !== null) pageState.statusTextBeforeFlash = text;
  else line.textContent = text;
}
