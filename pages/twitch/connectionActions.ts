// Connecting and disconnecting from the settings modal and the not-connected banner.

import { showOverlay } from "../dashboard/overlays";
import { pageState } from "../dashboard/pageState";
import { stopPeriodicRefreshes } from "../dashboard/periodicRefreshes";
import { invoke } from "../shell/bridge";
import { startTwitchOAuthFlow } from "./authorizationFlow";
import { showStreamStatus, updateConnectButton } from "./connectionButton";
import { focusFormField, readFormField } from "./connectionFormFields";
import { connectionHooks } from "./connectionHooks";
import { stopEventSub } from "./eventSubSession";
import { errorMessage } from "./identityService";
import { revokeAccessToken } from "./tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "./twitchCredentials";

function askForField(message: string, fieldId: string): void {
  window.alert(message);
  showOverlay("settings-modal");
  focusFormField(fieldId);
}

// The button does not wait for the user to finish at Twitch: the result arrives later through
// the host's callback event or the BroadcastChannel.
export async function connectTwitch(button: HTMLButtonElement | null): Promise<void> {
  const clientId = readFormField("input-client-id");
  const clientSecret = readFormField("input-client-secret");
  if (!clientId) return askForField("Please enter your Twitch Client ID first.", "input-client-id");
  if (!clientSecret) {
    return askForField("Please enter your Twitch Client Secret so the app can obtain and auto-renew tokens.", "input-client-secret");
  }

  const content = button?.innerHTML ?? "";
  if (button) {
    button.disabled = true;
    button.textContent = "Opening Twitch authorization window...";
  }
  try {
    await saveTwitchCredentials({ clientId, clientSecret });
    try {
      await invoke("start_oauth_callback_listener");
    } catch (error) {
      console.error("[OAuth] start_oauth_callback_listener invoke error:", errorMessage(error));
    }
    try {
      await startTwitchOAuthFlow(clientId);
    } catch (error) {
      console.error("[OAuth] startTwitchOAuthFlow failed:", errorMessage(error));
      window.alert(`OAuth Error: ${errorMessage(error)}`);
    }
  } finally {
    if (button) {
      button.disabled = false;
      button.innerHTML = content;
    }
  }
}

export async function disconnectTwitch(): Promise<void> {
  if (!window.confirm("Disconnect this app from your Twitch account? You will need to re-authorize to reconnect.")) return;
  stopPeriodicRefreshes();
  await connectionHooks.stopRaidCountdown();
  const { clientId, accessToken } = pageState.credentials;
  // Twitch forgetting the token is a courtesy; the local tokens go whatever it answers.
  await revokeAccessToken(clientId, accessToken);
  try {
    stopEventSub();
  } catch (error) {
    console.error("[EventSub] Stopping the session failed:", error);
  }
  await saveTwitchCredentials({ accessToken: "", refreshToken: "", expiresAt: 0 });
  pageState.credentials = await loadTwitchCredentials();
  showStreamStatus("DISCONNECTED");
  updateConnectButton();
}

function buttonById(id: string): HTMLButtonElement | null {
  return document.getElementById(id) as HTMLButtonElement | null;
}

export function toggleTwitchConnection(): Promise<void> {
  if (pageState.credentials.accessToken) return disconnectTwitch();
  return connectTwitch(buttonById("btn-connect-twitch"));
}

export async function authorizeFromBanner(): Promise<void> {
  if (!readFormField("input-client-id") || !readFormField("input-client-secret")) {
    showOverlay("settings-modal");
    focusFormField("input-client-id");
    return;
  }
  await connectTwitch(buttonById("btn-authorize-twitch-banner"));
}
