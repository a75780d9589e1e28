// The connect/disconnect button of the settings modal, the not-connected banner and the
// stream-status indicator's connection texts.

import { showStreamStatus as showHeaderStreamStatus, type StreamStatus } from "../page/header";
import { pageState } from "../page/pageState";

const CONNECTED_BUTTON_TEXT = "🔌 Disconnect from Twitch";
const CONNECTED_BUTTON_COLOUR = "#772ce8";
const DISCONNECTED_BUTTON_TEXT = "👾 Connect with Twitch";
const DISCONNECTED_BUTTON_COLOUR = "#9146ff";

export function updateConnectButton(): void {
  const connected = Boolean(pageState.credentials.accessToken);
  const button = document.getElementById("btn-connect-twitch");
  if (button) {
    button.textContent = connected ? CONNECTED_BUTTON_TEXT : DISCONNECTED_BUTTON_TEXT;
    button.style.backgroundColor = connected ? CONNECTED_BUTTON_COLOUR : DISCONNECTED_BUTTON_COLOUR;
  }
  document.getElementById("twitch-auth-banner")?.classList.toggle("hidden", connected);
  // Missing permissions matter only to a connected sign-in; the next check shows them again.
  if (!connected) document.getElementById("twitch-scope-banner")?.classList.add("hidden");
}

// Twitch could not be reached to check the token: the sign-in may be fine, so this is not
// shown as an invalid token.
export const TWITCH_UNREACHABLE_STATUS = "TWITCH UNREACHABLE";

const CONNECTION_STATUS = {
  "TWITCH AUTH INVALID": "authInvalid",
  DISCONNECTED: "disconnected",
  [TWITCH_UNREACHABLE_STATUS]: "twitchUnreachable",
} as const satisfies Record<string, StreamStatus>;

// The header's texts for these name the Twitch connection (see header.ts).
export function showStreamStatus(problem: keyof typeof CONNECTION_STATUS): void {
  showHeaderStreamStatus(CONNECTION_STATUS[problem]);
}

// The stored secrets could not be read: the banner (shown, as the page is not connected) says
// why, so the empty secret field is not mistaken for one never entered.
export function showCredentialStoreFailure(text: string): void {
  const reason = document.getElementById("twitch-auth-banner-reason");
  if (!reason) return;
  reason.textContent = `Could not read the stored Twitch credentials: ${text}`;
  reason.classList.remove("hidden");
}
