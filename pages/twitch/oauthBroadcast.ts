// The `mirvak_oauth` channel tells every page of the application that new tokens were stored.

import { OAUTH_CHANNEL_NAME, OAUTH_COMPLETE_MESSAGE } from "./authorizationConstants";

export function notifyOauthComplete(): void {
  try {
    const channel = new BroadcastChannel(OAUTH_CHANNEL_NAME);
    channel.postMessage({ type: OAUTH_COMPLETE_MESSAGE });
    channel.close();
  } catch (error) {
    // The tokens are stored; other pages pick them up at their next load.
    console.warn("[OAuth] BroadcastChannel notify error:", error);
  }
}

export function isOauthCompleteMessage(data: unknown): boolean {
  return typeof data === "object" && data !== null && (data as { type?: unknown }).type === OAUTH_COMPLETE_MESSAGE;
}
