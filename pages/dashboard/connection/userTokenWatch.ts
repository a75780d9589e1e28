// What the dashboard does when the token renewal behind a refused request ends: a new token
// goes to the page and the EventSub session; a sign-in Twitch no longer accepts ends the
// connected dashboard (no refreshes, no EventSub reconnects that could only be refused again)
// and asks the user to connect again.

import { pageState } from "../page/pageState";
import { stopPeriodicRefreshes } from "../page/periodicRefreshes";
import { stopEventSub, updateEventSubToken } from "../../twitch/eventSubSession";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { onUserTokenLost, onUserTokenRenewed } from "../../twitch/userTokenRenewal";
import { showStreamStatus, updateConnectButton } from "./connectionButton";

export const SIGN_IN_LOST_TEXT = "Twitch no longer accepts this sign-in. Please connect again.";

function showSignInLost(): void {
  stopPeriodicRefreshes();
  try {
    stopEventSub();
  } catch (error) {
    console.error("[EventSub] Stopping the session failed:", error);
  }
  // The page stops using the dead token, so the button offers Connect and the banner shows.
  // The stored tokens stay as they are: a new sign-in replaces them.
  pageState.credentials = { ...pageState.credentials, accessToken: "", expiresAt: 0 };
  showStreamStatus("TWITCH AUTH INVALID");
  const reason = document.getElementById("twitch-auth-banner-reason");
  if (reason) {
    reason.textContent = SIGN_IN_LOST_TEXT;
    reason.classList.remove("hidden");
  }
  updateConnectButton();
}

async function takeRenewedToken(accessToken: string): Promise<void> {
  updateEventSubToken(accessToken);
  pageState.credentials = await loadTwitchCredentials();
}

export function watchUserToken(): Array<() => void> {
  return [
    onUserTokenRenewed((accessToken) => {
      takeRenewedToken(accessToken).catch((error: unknown) => console.error("[Auth] Taking the renewed token failed:", error));
    }),
    onUserTokenLost(() => {
      console.warn("[Auth] Twitch refused the token and its renewal; the sign-in has to be renewed.");
      showSignInLost();
    }),
  ];
}

// A new connection check clears what a lost sign-in left in the banner.
export function clearSignInLost(): void {
  const reason = document.getElementById("twitch-auth-banner-reason");
  if (reason?.textContent === SIGN_IN_LOST_TEXT) {
    reason.textContent = "";
    reason.classList.add("hidden");
  }
}
