// Connecting and disconnecting from the settings modal and the not-connected banner.

import { showOverlay } from "../page/overlays";
import { pageState } from "../page/pageState";
import { stopPeriodicRefreshes } from "../page/periodicRefreshes";
import { invoke } from "../../shell/bridge";
import { focusPendingAuthorization, startTwitchOAuthFlow } from "../../twitch/authorizationFlow";
import { showStreamStatus, updateConnectButton } from "./connectionButton";
import { credentialFormProblem, focusFormField, readFormField } from "./connectionFormFields";
import { getClock } from "../../shell/clock";
import type { ConnectionHandOver } from "./handOver";
import { cancelRecheck } from "./connectionCheck";
import { stopEventSub } from "../../twitch/eventSubSession";
import { errorMessage } from "../../twitch/identityService";
import { revokeAccessToken } from "../../twitch/tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../twitch/twitchCredentials";
import { askToConfirm, showNotice } from "../../ui/dialogs";

// The settings open once the notice is read, so focus lands in the field to fill in.
async function askForField(message: string, fieldId: string): Promise<void> {
  await showNotice(message);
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
  const problem = credentialFormProblem(clientId, clientSecret);
  if (problem) return askForField(problem.message, problem.fieldId);

  const content = button?.innerHTML ?? "";
  if (button) {
    button.disabled = true;
    button.textContent = "Opening Twitch authorization window...";
  }
  try {
    try {
      await saveTwitchCredentials({ clientId, clientSecret });
    } catch (error) {
      // The secret lives in the system's credential store; when that does not answer, the user
      // hears it here, where they pressed the button, and no authorization starts.
      void showNotice(`Could not connect: ${errorMessage(error)}`);
      return;
    }
    // A second press while the first sign-in is open would only find the port taken.
    if (await focusPendingAuthorization()) return;
    try {
      await invoke("start_oauth_callback_listener");
    } catch (error) {
      console.error("[OAuth] start_oauth_callback_listener invoke error:", errorMessage(error));
    }
    try {
      await startTwitchOAuthFlow(clientId);
    } catch (error) {
      console.error("[OAuth] startTwitchOAuthFlow failed:", errorMessage(error));
      void showNotice(`OAuth Error: ${errorMessage(error)}`);
    }
  } finally {
    if (button) {
      button.disabled = false;
      button.innerHTML = content;
    }
  }
}

// Without the raid feature there is no countdown to run, but a disconnect still ends whatever
// the page state holds.
function clearRaidCountdown(): void {
  if (pageState.timers.raidCountdown !== null) getClock().clearInterval(pageState.timers.raidCountdown);
  pageState.timers.raidCountdown = null;
  pageState.activeRaid = null;
}

export async function disconnectTwitch(handOver: ConnectionHandOver): Promise<void> {
  const question = "Disconnect this app from your Twitch account? You will need to re-authorize to reconnect.";
  if (!(await askToConfirm(question, { confirmLabel: "Disconnect" }))) return;
  stopPeriodicRefreshes();
  cancelRecheck();
  await (handOver.stopRaidCountdown ?? clearRaidCountdown)();
  const { clientId, accessToken } = pageState.credentials;
  // Twitch forgetting the token is a courtesy; the local tokens go whatever it answers.
  await revokeAccessToken(clientId, accessToken);
  try {
    stopEventSub();
  } catch (error) {
    console.error("[EventSub] Stopping the session failed:", error);
  }
  try {
    await saveTwitchCredentials({ accessToken: "", refreshToken: "", expiresAt: 0 });
    pageState.credentials = await loadTwitchCredentials();
  } catch (error) {
    // The tokens could not be forgotten here; the page no longer uses them either way.
    void showNotice(`Could not disconnect: ${errorMessage(error)}`);
    pageState.credentials = { ...pageState.credentials, accessToken: "", refreshToken: "", expiresAt: 0 };
  }
  showStreamStatus("DISCONNECTED");
  updateConnectButton();
}

function buttonById(id: string): HTMLButtonElement | null {
  return document.getElementById(id) as HTMLButtonElement | null;
}

export function toggleTwitchConnection(handOver: ConnectionHandOver): Promise<void> {
  if (pageState.credentials.accessToken) return disconnectTwitch(handOver);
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
