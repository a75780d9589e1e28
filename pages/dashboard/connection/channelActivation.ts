// Brings the working channel to life once the connection check has found a valid token.

import { startEventSub, stopEventSub } from "../../twitch/eventSubSession";
import { updateChannelHeading } from "../page/header";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

// Heading, a fresh EventSub session for the channel, then a dashboard refresh. Without a
// channel or a token there is nothing to listen to, and an old session must not keep
// delivering another channel's events.
export async function activateWorkingChannel(refreshDashboard: (() => unknown) | undefined): Promise<void> {
  updateChannelHeading();
  const channel = workingChannel(pageState);
  const { clientId, accessToken } = pageState.credentials;
  stopEventSub();
  if (channel.id && clientId && accessToken) {
    startEventSub({ clientId, accessToken, broadcasterId: channel.id });
  }
  await refreshDashboard?.();
}
