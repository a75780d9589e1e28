// The user as a moderator of someone else's channel: ModMaria (2001), a moderator of Streamer's
// channel (1000), signed in with a token of her own, so the fake Twitch answers her what Twitch
// answers a moderator and refuses her what it keeps for the broadcaster.

import type { FakeWorld } from "../fakes/twitch/fakeTwitch.mjs";
import { pageState } from "../../pages/dashboard/page/pageState";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";

export const MODERATOR = { id: "2001", name: "ModMaria", token: "modmaria-access-token" };
export const MODERATED = { id: "1000", login: "streamer", displayName: "Streamer" };

export async function signInAsModerator(world: FakeWorld, options: { listed?: boolean } = {}): Promise<void> {
  world.tokens.push({
    accessToken: MODERATOR.token,
    refreshToken: "modmaria-refresh-token",
    clientId: "testclientid0123456789abcdefgh",
    userId: MODERATOR.id,
    scopes: [...(world.tokens[0]?.scopes ?? [])],
    expiresAt: null,
  });
  await saveTwitchCredentials({
    clientId: "testclientid0123456789abcdefgh",
    accessToken: MODERATOR.token,
    refreshToken: "modmaria-refresh-token",
    broadcasterId: MODERATOR.id,
    broadcasterName: MODERATOR.name,
    expiresAt: 0,
  });
  pageState.credentials = await loadTwitchCredentials();
  moderate();
  pageState.moderatedChannels =
    (options.listed ?? true) ? [{ broadcasterId: MODERATED.id, broadcasterName: MODERATED.login, displayName: MODERATED.displayName }] : [];
}

// Moderator mode on Streamer's channel, or back on the user's own channel.
export function moderate(): void {
  pageState.appMode = { mode: "moderator", targetBroadcasterId: MODERATED.id, targetChannelName: MODERATED.login };
}

export function backToOwnChannel(): void {
  pageState.appMode = { mode: "streamer", targetBroadcasterId: null, targetChannelName: null };
}
