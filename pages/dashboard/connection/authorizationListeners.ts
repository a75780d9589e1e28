// The dashboard's ears for a finished authorization: the `mirvak_oauth` channel (tokens stored
// by another page, or by this one) and the host's loopback callback events.

import { listen, type Unlisten } from "../../shell/events";
import { pageState } from "../page/pageState";
import { OAUTH_CHANNEL_NAME } from "../../twitch/authorizationConstants";
import { completeAuthorizationFromQuery } from "../../twitch/authorizationCallback";
import { endPendingAuthorization } from "../../twitch/authorizationFlow";
import { watchUserToken } from "./userTokenWatch";
import { verifyTwitchConnection } from "./connectionCheck";
import type { ConnectionHandOver } from "./handOver";
import { fillSettingsForm } from "./connectionFormFields";
import { isOauthCompleteMessage } from "../../twitch/oauthBroadcast";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { showNotice } from "../../ui/dialogs";

let oauthChannel: BroadcastChannel | null = null;
const hostUnlisteners: Unlisten[] = [];

async function reloadAndVerify(handOver: ConnectionHandOver): Promise<void> {
  pageState.credentials = await loadTwitchCredentials();
  fillSettingsForm(pageState.credentials);
  await verifyTwitchConnection(handOver);
}

function logFailure(error: unknown): void {
  console.error("[Auth] Handling an authorization result failed:", error);
}

function openOauthChannel(handOver: ConnectionHandOver): void {
  try {
    oauthChannel = new BroadcastChannel(OAUTH_CHANNEL_NAME);
    oauthChannel.onmessage = (message: MessageEvent) => {
      if (!isOauthCompleteMessage(message.data)) return;
      console.info("[Auth] Received OAuth completion signal from popup window.");
      reloadAndVerify(handOver).catch(logFailure);
    };
  } catch (error) {
    console.warn("[Auth] BroadcastChannel init error:", error);
  }
}

async function listenToHostCallbacks(handOver: ConnectionHandOver): Promise<void> {
  try {
    hostUnlisteners.push(
      await listen<string>("oauth-callback", (event) => {
        console.info("[Auth] Received OAuth loopback callback.");
        completeAuthorizationFromQuery(String(event.payload ?? ""), showNotice)
          .then(() => reloadAndVerify(handOver))
          .catch(logFailure);
      }),
    );
    hostUnlisteners.push(
      await listen<string>("oauth-callback-error", (event) => {
        const text = String(event.payload ?? "");
        console.error("[Auth] OAuth loopback listener error:", text);
        // The sign-in is over (refused, cancelled or never started): nothing may wait for it.
        endPendingAuthorization().catch(logFailure);
        void showNotice(`OAuth Error: ${text}`);
      }),
    );
  } catch (error) {
    console.warn("[Auth] OAuth event listener init error:", error);
  }
}

// Setting up again replaces the earlier listeners rather than doubling them.
export async function setupAuthorizationListeners(handOver: ConnectionHandOver): Promise<void> {
  closeAuthorizationListeners();
  openOauthChannel(handOver);
  hostUnlisteners.push(...watchUserToken());
  await listenToHostCallbacks(handOver);
}

export function closeAuthorizationListeners(): void {
  oauthChannel?.close();
  oauthChannel = null;
  for (const unlisten of hostUnlisteners.splice(0)) unlisten();
}
