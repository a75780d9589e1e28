// The banner of the raid in progress in the MAIN view's raid panel.

import { pageState } from "../page/pageState";

// Minutes and seconds, two digits each: 90 is "01:30", 5 is "00:05".
export function countdownText(remainingSeconds: number): string {
  const seconds = Math.max(0, Math.floor(remainingSeconds));
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

function setText(id: string, text: string): void {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

export function renderRaidBanner(): void {
  const banner = document.getElementById("raid-active-banner");
  const raid = pageState.activeRaid;
  if (!raid) {
    banner?.classList.add("hidden");
    return;
  }
  setText("raid-active-target", (raid.toBroadcasterName || raid.toBroadcasterLogin).toUpperCase());
  setText("raid-active-countdown", countdownText(raid.remainingSeconds));
  setText("raid-active-viewers", raid.viewerCount === null ? "not provided by Twitch API" : String(raid.viewerCount));
  banner?.classList.remove("hidden");
}
