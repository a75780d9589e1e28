// A raid always leaves from the user's own channel, so the RAID buttons follow whether the own
// channel is live, not the working channel. While the user works on the own channel the
// dashboard refresh already reads that; while moderating another channel it is read here.

import { readStreamInfo } from "../../twitch/helixApi";
import { logQuietReadFailure } from "../../twitch/helixErrors";
import { isModeratingOtherChannel } from "../page/broadcasterOnly";
import { pageState } from "../page/pageState";

// The own channel's live state from the last read made while moderating; not live until read.
let ownLiveWhileModerating = false;

export function isOwnChannelLive(): boolean {
  return isModeratingOtherChannel(pageState) ? ownLiveWhileModerating : pageState.isChannelLive;
}

// A failed read keeps the last known state.
export async function refreshOwnChannelLive(): Promise<void> {
  if (!isModeratingOtherChannel(pageState)) return;
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  try {
    const stream = await readStreamInfo(clientId, accessToken, broadcasterId);
    ownLiveWhileModerating = (stream as { type?: unknown }).type === "live";
  } catch (error) {
    logQuietReadFailure("fetchStreamInfo", error);
  }
}

export function resetOwnChannelLiveForTests(): void {
  ownLiveWhileModerating = false;
}
