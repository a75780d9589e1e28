// The quiet reads: each one's request as Twitch receives it, its answer from the fake channel,
// and the promise that a missing argument, a refusal or a dead network gives the empty value
// with (or, for a missing argument, without) one console line.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { fetchChatSettings } from "../../pages/twitch/helixChatSettings";
import {
  fetchAllFollowers,
  fetchAllSubscribers,
  fetchChatters,
  fetchFollowerCount,
  fetchModerators,
  fetchSubscriberCount,
  fetchVips,
} from "../../pages/twitch/helixRoster";
import { fetchChannelInformation, fetchStreamInfo, resolveGameId } from "../../pages/twitch/helixStreamInfo";
import { fetchBroadcasterInfo } from "../../pages/twitch/helixUsers";
import { fetchActiveRaidStatus } from "../../pages/twitch/helixRaids";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { installFakeHost, removeFakeHost, entryAt } from "./pageFixtures";
import { CHANNEL, CLIENT_ID, silenceConsole, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";

let fixture: HelixFixture;
beforeEach(async () => {
  fixture = await startHelixFixture();
});
afterEach(async () => {
  await fixture.close();
});

interface QuietRead {
  name: string;
  call: (clientId: string, token: string, blankArgument?: boolean) => Promise<unknown>;
  path: string;
  query: Array<[string, string]>;
  empty: unknown;
}

// `blankArgument` empties the operation's own first argument (the channel, login or name).
const quietReads: QuietRead[] = [
  {
    name: "fetchChatters",
    call: (c, t, blank) => fetchChatters(c, t, blank ? "" : CHANNEL, CHANNEL),
    path: "/helix/chat/chatters",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
      ["first", "1000"],
    ],
    empty: [],
  },
  {
    name: "fetchModerators",
    call: (c, t, blank) => fetchModerators(c, t, blank ? "" : CHANNEL),
    path: "/helix/moderation/moderators",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "100"],
    ],
    empty: [],
  },
  {
    name: "fetchVips",
    call: (c, t, blank) => fetchVips(c, t, blank ? "" : CHANNEL),
    path: "/helix/channels/vips",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "100"],
    ],
    empty: [],
  },
  {
    name: "fetchFollowerCount",
    call: (c, t, blank) => fetchFollowerCount(c, t, blank ? "" : CHANNEL),
    path: "/helix/channels/followers",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "1"],
    ],
    empty: null,
  },
  {
    name: "fetchSubscriberCount",
    call: (c, t, blank) => fetchSubscriberCount(c, t, blank ? "" : CHANNEL),
    path: "/helix/subscriptions",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "1"],
    ],
    empty: null,
  },
  {
    name: "fetchAllFollowers",
    call: (c, t, blank) => fetchAllFollowers(c, t, blank ? "" : CHANNEL),
    path: "/helix/channels/followers",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "100"],
    ],
    empty: [],
  },
  {
    name: "fetchAllSubscribers",
    call: (c, t, blank) => fetchAllSubscribers(c, t, blank ? "" : CHANNEL),
    path: "/helix/subscriptions",
    query: [
      ["broadcaster_id", CHANNEL],
      ["first", "100"],
    ],
    empty: [],
  },
  {
    name: "fetchStreamInfo",
    call: (c, t, blank) => fetchStreamInfo(c, t, blank ? "" : CHANNEL),
    path: "/helix/streams",
    query: [["user_id", CHANNEL]],
    empty: null,
  },
  {
    name: "fetchChannelInformation",
    call: (c, t, blank) => fetchChannelInformation(c, t, blank ? "" : CHANNEL),
    path: "/helix/channels",
    query: [["broadcaster_id", CHANNEL]],
    empty: null,
  },
  {
    name: "resolveGameId",
    call: (c, t, blank) => resolveGameId(c, t, blank ? "" : "Just Chatting"),
    path: "/helix/games",
    query: [["name", "Just Chatting"]],
    empty: null,
  },
  {
    name: "fetchChatSettings",
    call: (c, t, blank) => fetchChatSettings(c, t, blank ? "" : CHANNEL, CHANNEL),
    path: "/helix/chat/settings",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ],
    empty: null,
  },
  {
    name: "fetchBroadcasterInfo",
    call: (c, t, blank) => fetchBroadcasterInfo(c, t, blank ? "" : "raidbuddy"),
    path: "/helix/users",
    query: [["login", "raidbuddy"]],
    empty: null,
  },
];

describe("quiet reads", () => {
  test.each(quietReads)("$name sends GET $path with Client-ID and the bearer token", async (read) => {
    const result = await read.call(CLIENT_ID, TOKEN);
    expect(fixture.sent).toHaveLength(1);
    const request = fixture.lastSent();
    expect(request.method).toBe("GET");
    expect(request.url.pathname).toBe(read.path);
    expect(fixture.queryOf(request)).toEqual(read.query);
    expect(request.headers).toEqual({ "Client-ID": CLIENT_ID, Authorization: `Bearer ${TOKEN}` });
    // The fake checks each request against Twitch's reference and the token's scopes, so an
    // answer proves Twitch would have taken the request.
    expect(result).not.toEqual(read.empty);
  });

  const blanks = quietReads.flatMap((read) => [
    { title: `${read.name} without client ID`, read, clientId: "", token: TOKEN, blank: false },
    { title: `${read.name} without token`, read, clientId: CLIENT_ID, token: "", blank: false },
    { title: `${read.name} without its own argument`, read, clientId: CLIENT_ID, token: TOKEN, blank: true },
  ]);
  test.each(blanks)("$title gives the empty value without a request", async ({ read, clientId, token, blank }) => {
    const console = silenceConsole();
    await expect(read.call(clientId, token, blank)).resolves.toEqual(read.empty);
    expect(fixture.sent).toHaveLength(0);
    expect(console.error).not.toHaveBeenCalled();
  });

  test.each(quietReads)("$name refused with 401 logs Twitch's message and status and gives the empty value", async (read) => {
    const console = silenceConsole();
    fixture.twitch.failNext({ path: read.path, status: 401, message: "Invalid OAuth token" });
    await expect(read.call(CLIENT_ID, TOKEN)).resolves.toEqual(read.empty);
    expect(console.error).toHaveBeenCalledTimes(1);
    const [line, error] = entryAt(console.error.mock.calls, 0);
    expect(line).toBe(`[TwitchAPI] ${read.name} failed:`);
    expect([(error as Error).message, (error as { status?: number }).status]).toEqual(["Invalid OAuth token", 401]);
  });

  test.each(quietReads)("$name on a dead network logs and gives the empty value", async (read) => {
    const console = silenceConsole();
    await fixture.breakNetwork();
    await expect(read.call(CLIENT_ID, TOKEN)).resolves.toEqual(read.empty);
    expect(fixture.sent).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith(`[TwitchAPI] ${read.name} failed:`, expect.any(Error));
  });

  test("a success answer that is not JSON counts as a failure, not as an empty channel", async () => {
    const console = silenceConsole();
    fixture.twitch.failNext({ path: "/helix/channels/vips", status: 200, body: "<html>proxy page</html>" });
    await expect(fetchVips(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual([]);
    expect(console.error).toHaveBeenCalledWith("[TwitchAPI] fetchVips failed:", expect.any(Error));
  });
});

describe("what the reads return", () => {
  test("roster reads hand back Twitch's objects and totals", async () => {
    const [chatters, moderators, vips, followers, subscribers] = await Promise.all([
      fetchChatters(CLIENT_ID, TOKEN, CHANNEL),
      fetchModerators(CLIENT_ID, TOKEN, CHANNEL),
      fetchVips(CLIENT_ID, TOKEN, CHANNEL),
      fetchFollowerCount(CLIENT_ID, TOKEN, CHANNEL),
      fetchSubscriberCount(CLIENT_ID, TOKEN, CHANNEL),
    ]);
    expect(chatters.map((chatter) => chatter.user_login)).toEqual(
      expect.arrayContaining(["streamer", "modmaria", "vipvictor", "viewerval", "newbie_nick"]),
    );
    expect(moderators).toEqual([expect.objectContaining({ user_id: "2001", user_login: "modmaria" })]);
    expect(vips).toEqual([expect.objectContaining({ user_id: "2002", user_login: "vipvictor" })]);
    expect(followers).toBe(3);
    expect(subscribers).toBe(1);
  });

  test("fetchChatters asks as the given moderator, else as the channel itself", async () => {
    silenceConsole();
    await fetchChatters(CLIENT_ID, TOKEN, CHANNEL, "2001");
    expect(fixture.lastSent().url.searchParams.get("moderator_id")).toBe("2001");
    await fetchChatters(CLIENT_ID, TOKEN, CHANNEL);
    expect(fixture.lastSent().url.searchParams.get("moderator_id")).toBe(CHANNEL);
  });

  test("fetchChatters reads one page of 1000 even when more are in chat", async () => {
    fixture.twitch.world.chatters[CHANNEL] = Array.from({ length: 1500 }, (_, index) => String(500000 + index));
    const chatters = await fetchChatters(CLIENT_ID, TOKEN, CHANNEL);
    expect(chatters).toHaveLength(1000);
    expect(fixture.sent).toHaveLength(1);
  });

  test("fetchModerators reads one page of 100 even when the channel has more", async () => {
    fixture.twitch.world.moderators[CHANNEL] = Array.from({ length: 150 }, (_, index) => String(600000 + index));
    expect(await fetchModerators(CLIENT_ID, TOKEN, CHANNEL)).toHaveLength(100);
    expect(fixture.sent).toHaveLength(1);
  });

  test("fetchStreamInfo of an offline channel is an object whose live is false", async () => {
    await expect(fetchStreamInfo(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual({ live: false });
  });

  test("channel information, game ID and user come back as the first entry", async () => {
    expect(await fetchChannelInformation(CLIENT_ID, TOKEN, CHANNEL)).toEqual(
      expect.objectContaining({ broadcaster_id: CHANNEL, title: "Chill stream", game_name: "Just Chatting" }),
    );
    expect(await resolveGameId(CLIENT_ID, TOKEN, "Grand Theft Auto V")).toBe("32982");
    expect(await resolveGameId(CLIENT_ID, TOKEN, "No Such Game")).toBeNull();
    expect(await fetchBroadcasterInfo(CLIENT_ID, TOKEN, "raidbuddy")).toEqual(
      expect.objectContaining({ id: "3001", display_name: "RaidBuddy" }),
    );
  });

  test("fetchChatSettings needs the moderator ID as well", async () => {
    await expect(fetchChatSettings(CLIENT_ID, TOKEN, CHANNEL, "")).resolves.toBeNull();
    expect(fixture.sent).toHaveLength(0);
    expect(await fetchChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL)).toEqual(
      expect.objectContaining({ broadcaster_id: CHANNEL, emote_mode: false, slow_mode: false }),
    );
  });

  test("query values are percent-encoded, so a typed name cannot add parameters", async () => {
    await resolveGameId(CLIENT_ID, TOKEN, "Tom & Jerry?first=5");
    const request = fixture.lastSent();
    expect(request.url.search).toBe("?name=Tom%20%26%20Jerry%3Ffirst%3D5");
    expect(fixture.queryOf(request)).toEqual([["name", "Tom & Jerry?first=5"]]);
  });
});

describe("reading every page", () => {
  test("fetchAllFollowers of a channel with 7000 followers stops at 50 pages of 100", async () => {
    fixture.twitch.world.followers[CHANNEL] = Array.from({ length: 7000 }, (_, index) => ({
      user_id: String(100000 + index),
      followed_at: "2024-01-01T00:00:00Z",
    }));
    const followers = await fetchAllFollowers(CLIENT_ID, TOKEN, CHANNEL);
    expect(followers).toHaveLength(5000);
    expect(new Set(followers.map((follower) => follower.user_id)).size).toBe(5000);
    expect(fixture.sent).toHaveLength(50);
    expect(fixture.sent[0]?.url.searchParams.has("after")).toBe(false);
    for (const request of fixture.sent.slice(1)) {
      expect(request.url.searchParams.get("first")).toBe("100");
      expect(request.url.searchParams.get("after")).toBeTruthy();
    }
  });

  test("fetchAllSubscribers follows the cursor to the last page", async () => {
    fixture.twitch.world.subscriptions[CHANNEL] = Array.from({ length: 230 }, (_, index) => ({
      user_id: String(200000 + index),
      tier: "1000",
      is_gift: false,
      gifter_id: "",
      plan_name: "Channel Subscription (streamer)",
    }));
    expect(await fetchAllSubscribers(CLIENT_ID, TOKEN, CHANNEL)).toHaveLength(230);
    expect(fixture.sent).toHaveLength(3);
  });

  test("a page refused part-way makes the whole list empty", async () => {
    const console = silenceConsole();
    fixture.twitch.world.followers[CHANNEL] = Array.from({ length: 250 }, (_, index) => ({
      user_id: String(100000 + index),
      followed_at: "2024-01-01T00:00:00Z",
    }));
    fixture.onSend = (_request, index) => {
      if (index === 1) fixture.twitch.failNext({ path: "/helix/channels/followers", status: 500 });
    };
    await expect(fetchAllFollowers(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual([]);
    expect(fixture.sent).toHaveLength(2);
    expect(console.error).toHaveBeenCalledWith("[TwitchAPI] fetchAllFollowers failed:", expect.any(Error));
  });
});

describe("fetchActiveRaidStatus", () => {
  test("a refused read gives none without a console line", async () => {
    const console = silenceConsole();
    fixture.twitch.failNext({ path: "/helix/raids", method: "GET", status: 404, message: "Not Found" });
    await expect(fetchActiveRaidStatus(CLIENT_ID, TOKEN, CHANNEL)).resolves.toBeNull();
    expect(fixture.lastSent().url.pathname).toBe("/helix/raids");
    expect(fixture.queryOf(fixture.lastSent())).toEqual([["from_broadcaster_id", CHANNEL]]);
    expect(console.error).not.toHaveBeenCalled();
  });

  test("a dead network is logged and gives none", async () => {
    const console = silenceConsole();
    await fixture.breakNetwork();
    await expect(fetchActiveRaidStatus(CLIENT_ID, TOKEN, CHANNEL)).resolves.toBeNull();
    expect(console.error).toHaveBeenCalledWith("[TwitchAPI] fetchActiveRaidStatus failed:", expect.any(Error));
  });
});

describe("fetchActiveRaidStatus with a raid pending", () => {
  test("names the target from the first entry", async () => {
    fixture.twitch.world.options.serveRaidStatus = true;
    fixture.twitch.world.raids[CHANNEL] = { to_broadcaster_id: "3001", created_at: "2026-12-15T11:00:00Z", is_mature: false };
    await expect(fetchActiveRaidStatus(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual({
      toBroadcasterId: "3001",
      toBroadcasterLogin: "raidbuddy",
      toBroadcasterName: "RaidBuddy",
      viewerCount: 0,
      createdAt: "2026-12-15T11:00:00Z",
    });
  });

  test("missing fields are empty and a viewer count that is not a number is none", async () => {
    fixture.twitch.failNext({ path: "/helix/raids", method: "GET", status: 200, body: '{"data":[{"viewer_count":"12"}]}' });
    await expect(fetchActiveRaidStatus(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual({
      toBroadcasterId: "",
      toBroadcasterLogin: "",
      toBroadcasterName: "",
      viewerCount: null,
      createdAt: "",
    });
  });
});

describe("addresses from the build", () => {
  test("without an override the page uses the build's Helix address, which ends in /helix", async () => {
    installHelixTransport(null);
    const host = installFakeHost();
    host.host.build.twitchHelixUrl = fixture.twitch.helixUrl;
    try {
      expect(await fetchVips(CLIENT_ID, TOKEN, CHANNEL)).toEqual([expect.objectContaining({ user_id: "2002" })]);
      expect(fixture.twitch.received.map((entry: { path: string }) => entry.path)).toEqual(["/helix/channels/vips"]);
    } finally {
      removeFakeHost();
    }
  });
});
