// Raids: starting and cancelling one, asking whether one is pending, and the live status of
// the channels on the raid list.

import { getClock } from "../shell/clock";
import { failUnlessOk, firstEntry, getHelixAnswer, parsedBody, quietRead, sendHelixWrite } from "./helixCalls";
import { httpErrorFrom, isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixAddress, helixHeaders } from "./helixTransport";
import type { ActiveRaidStatus, HelixAnswer, HelixStream, StartedRaid } from "./helixTypes";

export async function startRaid(
  clientId: string,
  accessToken: string,
  fromBroadcasterId: string,
  toBroadcasterId: string,
): Promise<StartedRaid> {
  if ([clientId, accessToken, fromBroadcasterId, toBroadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  const address = helixAddress("/raids", [
    ["from_broadcaster_id", fromBroadcasterId],
    ["to_broadcaster_id", toBroadcasterId],
  ]);
  const response = await sendHelixWrite("POST", address, clientId, accessToken);
  await failUnlessOk(response);
  const answer = (await parsedBody(response)) as HelixAnswer | null;
  const raid = answer && typeof answer === "object" ? firstEntry(answer) : null;
  return {
    toBroadcasterId: textOr(raid?.to_broadcaster_id, toBroadcasterId),
    createdAt: textOr(raid?.created_at, new Date(getClock().now()).toISOString()),
  };
}

// Twitch answers 404 when there is no pending raid to cancel; that is an answer, not a fault.
export async function cancelRaid(clientId: string, accessToken: string, broadcasterId: string): Promise<boolean> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  const address = helixAddress("/raids", [["broadcaster_id", broadcasterId]]);
  const response = await sendHelixWrite("DELETE", address, clientId, accessToken);
  if (response.status === 204) return true;
  if (response.status === 404) return false;
  throw await httpErrorFrom(response);
}

// A refused status here usually just means "no raid to report", so it gives none without a
// console line; only a request that could not be made is logged.
export async function fetchActiveRaidStatus(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
): Promise<ActiveRaidStatus | null> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) return null;
  return quietRead<ActiveRaidStatus | null>("fetchActiveRaidStatus", null, async () => {
    const response = await helixFetch()(raidStatusAddress(broadcasterId), {
      method: "GET",
      headers: helixHeaders("Client-ID", clientId, accessToken),
    });
    if (!response.ok) return null;
    return activeRaidOf((await response.json()) as HelixAnswer);
  });
}

// Twitch's published API has no read of a pending raid, so against Twitch this read is refused
// (404). A refused or failed read says nothing about the raid the user may just have started;
// this one fails then, so the caller can tell "none reported" (null) from "not known".
export async function readActiveRaidStatus(clientId: string, accessToken: string, broadcasterId: string): Promise<ActiveRaidStatus | null> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  return activeRaidOf(await getHelixAnswer(raidStatusAddress(broadcasterId), clientId, accessToken));
}

function raidStatusAddress(broadcasterId: string): string {
  return helixAddress("/raids", [["from_broadcaster_id", broadcasterId]]);
}

function activeRaidOf(answer: HelixAnswer): ActiveRaidStatus | null {
  const raid = firstEntry(answer);
  if (!raid) return null;
  return {
    toBroadcasterId: textOr(raid.to_broadcaster_id, ""),
    toBroadcasterLogin: textOr(raid.to_broadcaster_login, ""),
    toBroadcasterName: textOr(raid.to_broadcaster_name, ""),
    viewerCount: typeof raid.viewer_count === "number" ? raid.viewer_count : null,
    createdAt: textOr(raid.created_at, ""),
  };
}

export const STREAM_BATCH_SIZE = 100;

// Unlike the quiet reads this one fails as a whole: the raid list must not mark every channel
// offline because one batch could not be read.
export async function fetchRaidTargetStreams(
  clientId: string,
  accessToken: string,
  userIds: readonly string[],
): Promise<Map<string, HelixStream>> {
  const streams = new Map<string, HelixStream>();
  if (!userIds || userIds.length === 0 || isBlank(clientId) || isBlank(accessToken)) return streams;
  try {
    for (let start = 0; start < userIds.length; start += STREAM_BATCH_SIZE) {
      const batch = userIds.slice(start, start + STREAM_BATCH_SIZE);
      const address = helixAddress(
        "/streams",
        batch.map((id) => ["user_id", id] as const),
      );
      const response = await helixFetch()(address, {
        method: "GET",
        headers: helixHeaders("Client-ID", clientId, accessToken),
      });
      if (!response.ok) throw await httpErrorFrom(response);
      const answer = (await response.json()) as HelixAnswer<HelixStream>;
      for (const stream of Array.isArray(answer.data) ? answer.data : []) {
        if (typeof stream.user_id === "string") streams.set(stream.user_id, stream);
      }
    }
  } catch (error) {
    console.error("[TwitchAPI] fetchRaidTargetStreams failed:", error);
    throw error;
  }
  return streams;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" && value !== "" ? value : fallback;
}
