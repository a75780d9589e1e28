// The stream and channel information the dashboard shows and edits: whether the channel is
// live, its title, category, language, tags and classifications, and the category lookup by
// name.

import { failUnlessOk, firstEntry, getHelixAnswer, quietRead, sendHelixWrite } from "./helixCalls";
import { isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixAddress } from "./helixTransport";
import type { HelixChannel, HelixStream, OfflineStream } from "./helixTypes";

// Helix lists only live streams, so an empty answer means offline; callers get an object
// either way and test the stream's `type` for "live".
export async function fetchStreamInfo(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
): Promise<HelixStream | OfflineStream | null> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) return null;
  return quietRead<HelixStream | OfflineStream | null>("fetchStreamInfo", null, () => readStreamInfo(clientId, accessToken, broadcasterId));
}

// Fails instead of answering none: a failed read is not an offline channel.
export async function readStreamInfo(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixStream | OfflineStream> {
  const answer = await getHelixAnswer<HelixStream>(helixAddress("/streams", [["user_id", broadcasterId]]), clientId, accessToken);
  return firstEntry(answer) ?? { live: false };
}

export async function fetchChannelInformation(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixChannel | null> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) return null;
  return quietRead<HelixChannel | null>("fetchChannelInformation", null, async () =>
    firstEntry(await getHelixAnswer<HelixChannel>(helixAddress("/channels", [["broadcaster_id", broadcasterId]]), clientId, accessToken)),
  );
}

// Twitch answers a successful change with 204 and no body.
export async function updateChannelInformation(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  changes: Record<string, unknown>,
): Promise<void> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  const address = helixAddress("/channels", [["broadcaster_id", broadcasterId]]);
  const response = await sendHelixWrite("PATCH", address, clientId, accessToken, changes);
  await failUnlessOk(response);
}

export async function resolveGameId(clientId: string, accessToken: string, gameName: string): Promise<string | null> {
  if ([clientId, accessToken, gameName].some(isBlank)) return null;
  return quietRead<string | null>("resolveGameId", null, async () => {
    const game = firstEntry(await getHelixAnswer(helixAddress("/games", [["name", gameName]]), clientId, accessToken));
    return game && typeof game.id === "string" ? game.id : null;
  });
}
