// Who of the working channel subscribes and follows, for the ♥ and + markers. These lists can
// run to thousands of IDs across many pages, so they are read on their own slower timer rather
// than with every dashboard refresh (except right after a channel switch).

import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { readMemberFlags } from "./memberMarkers";
import { renderRoster } from "./renderRoster";

export async function refreshMemberFlags(): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) return;

  await readMemberFlags(channelId);
  renderRoster(pageState.lastChatters, pageState.channelModerators);
}
