// The roster reads behind the dashboard's cards and counters: who is in chat, the moderators
// and VIPs, and the follower and subscriber totals and lists. All are quiet: a failure is a
// console line and an empty list or none, so one bad read never stops a refresh.

import { entries, getHelixAnswer, quietRead } from "./helixCalls";
import { isBlank } from "./helixErrors";
import { fetchAllPages } from "./helixPaging";
import { helixAddress } from "./helixTransport";
import type { HelixChatter, HelixFollower, HelixModerator, HelixSubscription, HelixVip } from "./helixTypes";

// One page of up to 1000 chatters; a channel with more shows the first thousand.
export async function fetchChatters(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId?: string | null,
): Promise<HelixChatter[]> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return [];
  return quietRead("fetchChatters", [] as HelixChatter[], () => readChatters(clientId, accessToken, broadcasterId, moderatorId));
}

// The reads below fail instead of answering empty: the dashboard refresh must tell "no one is
// there" from "Twitch could not be asked".
export async function readChatters(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId?: string | null,
): Promise<HelixChatter[]> {
  const address = helixAddress("/chat/chatters", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
    ["first", 1000],
  ]);
  return entries(await getHelixAnswer<HelixChatter>(address, clientId, accessToken));
}

export async function fetchModerators(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixModerator[]> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return [];
  return quietRead("fetchModerators", [] as HelixModerator[], () => readModerators(clientId, accessToken, broadcasterId));
}

export async function readModerators(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixModerator[]> {
  const address = helixAddress("/moderation/moderators", [
    ["broadcaster_id", broadcasterId],
    ["first", 100],
  ]);
  return entries(await getHelixAnswer<HelixModerator>(address, clientId, accessToken));
}

export async function fetchVips(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixVip[]> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return [];
  return quietRead("fetchVips", [] as HelixVip[], () => readVips(clientId, accessToken, broadcasterId));
}

export async function readVips(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixVip[]> {
  const address = helixAddress("/channels/vips", [
    ["broadcaster_id", broadcasterId],
    ["first", 100],
  ]);
  return entries(await getHelixAnswer<HelixVip>(address, clientId, accessToken));
}

async function readTotal(
  operation: string,
  path: string,
  clientId: string,
  accessToken: string,
  broadcasterId: string,
): Promise<number | null> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return null;
  return quietRead<number | null>(operation, null, () => readTotalOf(path, clientId, accessToken, broadcasterId));
}

async function readTotalOf(path: string, clientId: string, accessToken: string, broadcasterId: string): Promise<number | null> {
  const address = helixAddress(path, [
    ["broadcaster_id", broadcasterId],
    ["first", 1],
  ]);
  const answer = await getHelixAnswer(address, clientId, accessToken);
  return typeof answer.total === "number" ? answer.total : null;
}

export function readFollowerCount(clientId: string, accessToken: string, broadcasterId: string): Promise<number | null> {
  return readTotalOf("/channels/followers", clientId, accessToken, broadcasterId);
}

export function readSubscriberCount(clientId: string, accessToken: string, broadcasterId: string): Promise<number | null> {
  return readTotalOf("/subscriptions", clientId, accessToken, broadcasterId);
}

export function fetchFollowerCount(clientId: string, accessToken: string, broadcasterId: string): Promise<number | null> {
  return readTotal("fetchFollowerCount", "/channels/followers", clientId, accessToken, broadcasterId);
}

export function fetchSubscriberCount(clientId: string, accessToken: string, broadcasterId: string): Promise<number | null> {
  return readTotal("fetchSubscriberCount", "/subscriptions", clientId, accessToken, broadcasterId);
}

export async function fetchAllFollowers(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixFollower[]> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return [];
  return quietRead("fetchAllFollowers", [] as HelixFollower[], () =>
    fetchAllPages<HelixFollower>(helixAddress("/channels/followers", [["broadcaster_id", broadcasterId]]), clientId, accessToken),
  );
}

export async function fetchAllSubscribers(clientId: string, accessToken: string, broadcasterId: string): Promise<HelixSubscription[]> {
  if (isBlank(clientId) || isBlank(accessToken) || isBlank(broadcasterId)) return [];
  return quietRead("fetchAllSubscribers", [] as HelixSubscription[], () =>
    fetchAllPages<HelixSubscription>(helixAddress("/subscriptions", [["broadcaster_id", broadcasterId]]), clientId, accessToken),
  );
}
