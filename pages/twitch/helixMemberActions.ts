// The member actions on the roster cards: make or unmake a moderator or VIP, ban. They throw:
// a missing identity fails before any request, and a refusal carries Twitch's own message,
// which the dashboard shows to the user as it stands.

import { failUnlessOk, parsedBody, sendHelixWrite, type WriteMethod } from "./helixCalls";
import { httpErrorFrom, isBlank, MISSING_CHANNEL_OR_USER } from "./helixErrors";
import { helixAddress } from "./helixTransport";

function requireChannelAndUser(clientId: string, accessToken: string, broadcasterId: string, userId: string): void {
  if ([clientId, accessToken, broadcasterId, userId].some(isBlank)) throw new Error(MISSING_CHANNEL_OR_USER);
}

async function moderatorChange(
  method: WriteMethod,
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
): Promise<unknown> {
  requireChannelAndUser(clientId, accessToken, broadcasterId, userId);
  const address = helixAddress("/moderation/moderators", [
    ["broadcaster_id", broadcasterId],
    ["user_id", userId],
  ]);
  const response = await sendHelixWrite(method, address, clientId, accessToken);
  await failUnlessOk(response);
  return (await parsedBody(response)) ?? {};
}

export function addModerator(clientId: string, accessToken: string, broadcasterId: string, userId: string) {
  return moderatorChange("POST", clientId, accessToken, broadcasterId, userId);
}

export function removeModerator(clientId: string, accessToken: string, broadcasterId: string, userId: string) {
  return moderatorChange("DELETE", clientId, accessToken, broadcasterId, userId);
}

// Twitch answers a VIP change with 204 alone; any other answer, even a 200, means the change
// did not go through as expected.
async function vipChange(method: WriteMethod, clientId: string, accessToken: string, broadcasterId: string, userId: string): Promise<true> {
  requireChannelAndUser(clientId, accessToken, broadcasterId, userId);
  const address = helixAddress("/channels/vips", [
    ["broadcaster_id", broadcasterId],
    ["user_id", userId],
  ]);
  const response = await sendHelixWrite(method, address, clientId, accessToken);
  if (response.status !== 204) throw await httpErrorFrom(response);
  return true;
}

export function addVip(clientId: string, accessToken: string, broadcasterId: string, userId: string) {
  return vipChange("POST", clientId, accessToken, broadcasterId, userId);
}

export function removeVip(clientId: string, accessToken: string, broadcasterId: string, userId: string) {
  return vipChange("DELETE", clientId, accessToken, broadcasterId, userId);
}

// Banning lives with the other ban operations; the roster cards reach it from here as well.
export { banUser, DEFAULT_BAN_REASON } from "./helixBans";
