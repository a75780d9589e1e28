// The dashboard's ears for a finished authorization: the `mirvak_oauth` channel (tokens stored
// by another page, or by this one) and the host's loopback callback events.

import { listen, type Unlisten } from "../shell/events";
import { pageState } from "../dashboard/pageState";
import { OAUTH_CHANNEL_NAME } from "./authorizationConstants";
import { completeAuthorizationFromQuery } from "./authorizationCallback";
import { verifyTwitchConnection } from "./connectionCheck";
import { fillSettingsForm } from "./connectionFormFields";
import { isOauthCompleteMessage } from "./oauthBroadcast";
import { loadTwitchCredentials } from "./twitchCredentials";

let oauthChannel: BroadcastChannel | null = null;
const hostUnlisteners: Unlisten[] = [];

async function reloadAndVerify(): Promise<void> {
  pageState.credentials = await loadTwitchCredentials();
  fillSettingsForm(pageState.credentials);
  await verifyTwitchConnection();
}

function logFailure(error: unknown): void {
  console.error("[Auth] Handling an authorization result failed:", error);
}

function openOauthChannel(): void {
  try {
    oauthChannel = new BroadcastChannel(OAUTH_CHANNEL_NAME);
    oauthChannel.onmessage = (message: MessageEvent) => {
      if (!isOauthCompleteMessage(message.data)) return;
      console.info("[Auth] Received OAuth completion signal from popup window.");
      reloadAndVerify().catch(logFailure);
    };
  } catch (error) {
    console.warn("[Auth] BroadcastChannel init error:", error);
  }
}

async function listenToHostCallbacks(): Promise<void> {
  try {
    hostUnlisteners.push(
      await listen<string>("oauth-callback", (event) => {
        console.info("[Auth] Received OAuth loopback callback.");
        completeAuthorizationFromQuery(String(event.payload ?? ""))
          .then(reloadAndVerify)
          .catch(logFailure);
      }),
    );
    hostUnlisteners.push(
      await listen<string>("oauth-callback-error", (event) => {
        const text = String(event.payload ?? "");
        console.error("[Auth] OAuth loopback listener error:", text);
        window.alert(`OAuth Error: ${text}`);
      }),
    );
  } catch (error) {
    console.warn("[Auth] OAuth event listener init error:", error);
  }
}

// Setting up again replaces the earlier listeners rather than doubling them.
export async function setupAuthorizationListeners(): Promise<void> {
  closeAuthorizationListeners();
  openOauthChannel();
  await listenToHostCallbacks();
}

export function closeAuthorizationListeners(): void {
  oauthChannel?.close();
  oauthChannel = null;
  for (const unlisten of hostUnlisteners.splice(0)) unlisten();
}
