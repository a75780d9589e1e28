// Who of the working channel subscribes and follows, for the ♥ and + markers. These lists can
// run to thousands of IDs across many pages, so they are read on their own slower timer rather
// than with every dashboard refresh.

import { fetchAllFollowers, fetchAllSubscribers } from "../../twitch/helixApi";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { renderRoster } from "./renderRoster";
import { memberId } from "./rosterCards";

export async function refreshMemberFlags(): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) return;

  const [subscribers, followers] = await Promise.all([
    fetchAllSubscribers(clientId, accessToken, channelId),
    fetchAllFollowers(clientId, accessToken, channelId),
  ]);
  pageState.subscriberIds = new Set(subscribers.map(memberId).filter((id) => id !== ""));
  pageState.followerIds = new Set(followers.map(memberId).filter((id) => id !== ""));
  renderRoster(pageState.lastChatters, pageState.channelModerators);
}
