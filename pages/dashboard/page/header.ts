// The header's texts that this frame writes itself: the channel banner, the version and the
// stream-status indicator beside the version.

import { getVersion } from "../../shell/app";
import { pageState } from "./pageState";
import { workingChannel } from "./workingChannel";

export function updateChannelHeading(): void {
  const heading = document.getElementById("display-channel-name");
  if (!heading) return;
  const name = workingChannel(pageState).name.trim() || "MIRVAK";
  heading.textContent = name.toUpperCase();
}

export async function showAppVersion(): Promise<void> {
  let version: string;
  try {
    version = await getVersion();
  } catch (error) {
    console.error("[Version] Unable to read app version:", error);
    return;
  }
  const label = document.getElementById("app-version-label");
  if (label) label.textContent = `MIRVAK DASHBOARD v${version}`;
  const about = document.getElementById("settings-app-version");
  if (about) about.textContent = `App Version: v${version}`;
}

// Beside the version a bare "OFFLINE" reads as the app being offline: each text names what it
// is the state of, the stream or the Twitch connection. Only "live" carries the class `online`
// (the success colour); every other state is drawn in the offline colour.
export const STREAM_STATUS_TEXT = {
  live: "STREAM: LIVE",
  offline: "STREAM: OFFLINE",
  authInvalid: "TWITCH AUTH INVALID",
  disconnected: "TWITCH: DISCONNECTED",
  twitchUnreachable: "TWITCH: UNREACHABLE",
} as const;

export type StreamStatus = keyof typeof STREAM_STATUS_TEXT;

export function showStreamStatus(status: StreamStatus): void {
  const indicator = document.getElementById("stat-stream-status");
  if (!indicator) return;
  indicator.textContent = STREAM_STATUS_TEXT[status];
  indicator.classList.toggle("online", status === "live");
}
