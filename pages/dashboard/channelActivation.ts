// Brings the working channel to life once the connection check has found a valid token, and
// keeps the live EventSub session's token in step with renewals. Until the operating modes
// exist, the working channel is always the user's own one (the getWorkingChannel rule), so
// restoring the mode means activating that channel.

import { installConnectionHooks } from "../twitch/connectionHooks";
import { startEventSub, stopEventSub, updateEventSubToken } from "../twitch/eventSubSession";
import { ensureFreshAccessToken } from "../twitch/tokenRefresh";
import { loadTwitchCredentials } from "../twitch/twitchCredentials";
import { updateChannelHeading } from "./header";
import { laterParts } from "./laterParts";
import { pageState } from "./pageState";

// Heading, a fresh EventSub session for the channel, then a dashboard refresh. Without a
// channel or a token there is nothing to listen to, and an old session must not keep
// delivering another channel's events.
export async function activateWorkingChannel(): Promise<void> {
  updateChannelHeading();
  const channel = laterParts.getWorkingChannel(pageState);
  const { clientId, accessToken } = pageState.credentials;
  stopEventSub();
  if (channel.id && clientId && accessToken) {
    startEventSub({ clientId, accessToken, broadcasterId: channel.id });
  }
  await laterParts.refreshDashboard();
}

// The token step every dashboard refresh starts with: renew when the token is about to run
// out, take the stored (possibly renewed) credentials into the page and hand the token to the
// EventSub session, so the next fresh session subscribes with a token Twitch still accepts.
// False when there is no token or the renewal failed; the refresh then has nothing to do.
export async function keepAccessTokenFresh(): Promise<boolean> {
  const fresh = await ensureFreshAccessToken();
  if (!fresh) return false;
  pageState.credentials = await loadTwitchCredentials();
  updateEventSubToken(pageState.credentials.accessToken);
  return true;
}

export function installChannelActivation(): void {
  installConnectionHooks({ restoreAppMode: activateWorkingChannel });
}
