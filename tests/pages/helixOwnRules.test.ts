// The operations with rules of their own: the moderated channels (every page, partial result
// with the reason on failure), the broadcaster lookup on an app token, and the raid list's
// live streams in batches of 100 that fail as a whole.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { fetchModeratedChannels } from "../../pages/twitch/helixModeratedChannels";
import { fetchRaidTargetStreams } from "../../pages/twitch/helixRaids";
import { lookupBroadcasterId } from "../../pages/twitch/helixUsers";
import { CHANNEL, CLIENT_ID, silenceConsole, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";
import { entryAt } from "./pageFixtures";

let fixture: HelixFixture;
beforeEach(async () => {
  fixture = await startHelixFixture();
});
afterEach(async () => {
  await fixture.close();
});

// Gives the streamer `count` channels to moderate, named so their order is known.
function moderateChannels(count: number): void {
  const world = fixture.twitch.world;
  for (let index = 0; index < count; index += 1) {
    const id = String(700000 + index);
    const login = `chan${String(index).padStart(3, "0")}`;
    world.users.push({
      id,
      login,
      display_name: login.toUpperCase(),
      type: "",
      broadcaster_type: "",
      description: "",
      profile_image_url: "",
      offline_image_url: "",
      view_count: 0,
      created_at: "2020-01-01T00:00:00Z",
    });
    world.moderators[id] = [CHANNEL];
  }
}

describe("fetchModeratedChannels", () => {
  test("reads every page and names each channel by ID, lower-case login and display name", async () => {
    moderateChannels(230);
    const result = await fetchModeratedChannels(CLIENT_ID, TOKEN, CHANNEL);
    expect(result.error).toBeNull();
    expect(result.channels).toHaveLength(230);
    expect(result.channels[0]).toEqual({ broadcasterId: "700000", broadcasterName: "chan000", displayName: "CHAN000" });
    expect(
      fixture.sent.map((request) =>
        fixture
          .queryOf(request)
          .map(([key]) => key)
          .join(","),
      ),
    ).toEqual(["user_id,first", "user_id,first,after", "user_id,first,after"]);
    expect(fixture.lastSent().headers).toEqual({ "Client-ID": CLIENT_ID, Authorization: `Bearer ${TOKEN}` });
  });

  test("a refusal on the second page keeps the first page and says why", async () => {
    const console = silenceConsole();
    moderateChannels(150);
    fixture.onSend = (_request, index) => {
      if (index === 1) fixture.twitch.failNext({ path: "/helix/moderation/channels", status: 500, body: "x".repeat(400) });
    };
    const result = await fetchModeratedChannels(CLIENT_ID, TOKEN, CHANNEL);
    expect(result.channels).toHaveLength(100);
    expect(result.error).toBe(`HTTP 500: ${"x".repeat(300)}`);
    expect(console.warn).toHaveBeenCalledWith("[AppModeSync] fetchModeratedChannels request failed:", result.error);
  });

  test("a refusal with an empty body is the bare status", async () => {
    silenceConsole();
    fixture.twitch.failNext({ path: "/helix/moderation/channels", status: 401, body: "" });
    await expect(fetchModeratedChannels(CLIENT_ID, TOKEN, CHANNEL)).resolves.toEqual({ channels: [], error: "HTTP 401" });
  });

  test("a dead network ends with the failure's message", async () => {
    const console = silenceConsole();
    await fixture.breakNetwork();
    const result = await fetchModeratedChannels(CLIENT_ID, TOKEN, CHANNEL);
    expect(result.channels).toEqual([]);
    expect(result.error).toEqual(expect.any(String));
    expect(result.error).not.toBe("");
    expect(console.error).toHaveBeenCalledWith("[AppModeSync] fetchModeratedChannels failed:", result.error);
  });
});

describe("lookupBroadcasterId", () => {
  const SECRET = "testclientsecret0123456789abcd";

  test("gets an app token, then looks the trimmed, lower-cased name up with it", async () => {
    await expect(lookupBroadcasterId(CLIENT_ID, SECRET, "  RaidBuddy ")).resolves.toEqual({
      id: "3001",
      login: "raidbuddy",
      displayName: "RaidBuddy",
    });
    const tokenRequest = entryAt(fixture.twitch.received, 0);
    const usersRequest = entryAt(fixture.twitch.received, 1);
    expect(tokenRequest).toEqual(
      expect.objectContaining({
        service: "identity",
        method: "POST",
        path: "/oauth2/token",
        body: { client_id: CLIENT_ID, client_secret: SECRET, grant_type: "client_credentials" },
      }),
    );
    expect(usersRequest.path).toBe("/helix/users");
    expect(usersRequest.query.get("login")).toBe("raidbuddy");
    const users = fixture.lastSent();
    expect(users.headers["Client-ID"]).toBe(CLIENT_ID);
    // The app token, not some stored user token.
    expect(users.headers.Authorization).toMatch(/^Bearer \S+$/);
    expect(users.headers.Authorization).not.toBe(`Bearer ${TOKEN}`);
  });

  test("an unknown channel is none", async () => {
    await expect(lookupBroadcasterId(CLIENT_ID, SECRET, "nobody_here")).resolves.toBeNull();
  });

  const missing = [
    { title: "no client ID", clientId: "", secret: SECRET, name: "raidbuddy" },
    { title: "no client secret", clientId: CLIENT_ID, secret: "", name: "raidbuddy" },
    { title: "a blank name", clientId: CLIENT_ID, secret: SECRET, name: "   " },
  ];
  test.each(missing)("$title fails before any request", async ({ clientId, secret, name }) => {
    await expect(lookupBroadcasterId(clientId, secret, name)).rejects.toHaveProperty(
      "message",
      "Client ID, Client Secret, and a channel name are all required.",
    );
    expect(fixture.sent).toHaveLength(0);
  });

  test("a refused app token fails with the authentication text and no secret in it", async () => {
    const failure = await lookupBroadcasterId(CLIENT_ID, "wrong-secret", "raidbuddy").catch((error: Error) => error);
    expect((failure as Error).message).toBe("Could not authenticate with Twitch — check your Client ID/Secret.");
    expect(fixture.sent).toHaveLength(1);
  });

  test("a refused user read names the status", async () => {
    fixture.twitch.failNext({ path: "/helix/users", status: 503 });
    await expect(lookupBroadcasterId(CLIENT_ID, SECRET, "raidbuddy")).rejects.toHaveProperty("message", "Twitch lookup failed (HTTP 503).");
  });
});

describe("fetchRaidTargetStreams", () => {
  const ids = Array.from({ length: 250 }, (_, index) => String(800000 + index));

  test("250 channels are read in batches of 100, 100 and 50; only live ones are in the map", async () => {
    fixture.twitch.world.streams["800000"] = { viewer_count: 12 };
    fixture.twitch.world.streams["800249"] = { viewer_count: 3 };
    const streams = await fetchRaidTargetStreams(CLIENT_ID, TOKEN, ids);
    expect(fixture.sent.map((request) => request.url.searchParams.getAll("user_id").length)).toEqual([100, 100, 50]);
    expect(fixture.sent[0]?.url.searchParams.getAll("user_id")).toEqual(ids.slice(0, 100));
    expect(fixture.sent[2]?.url.searchParams.getAll("user_id")).toEqual(ids.slice(200));
    expect([...streams.keys()].sort()).toEqual(["800000", "800249"]);
    expect(streams.get("800000")).toEqual(expect.objectContaining({ user_id: "800000", type: "live" }));
    expect(fixture.lastSent().headers).toEqual({ "Client-ID": CLIENT_ID, Authorization: `Bearer ${TOKEN}` });
  });

  test.each([
    { title: "no IDs", clientId: CLIENT_ID, token: TOKEN, list: [] as string[] },
    { title: "no client ID", clientId: "", token: TOKEN, list: ids },
    { title: "no token", clientId: CLIENT_ID, token: "", list: ids },
  ])("$title gives an empty map without a request", async ({ clientId, token, list }) => {
    const streams = await fetchRaidTargetStreams(clientId, token, list);
    expect(streams.size).toBe(0);
    expect(fixture.sent).toHaveLength(0);
  });

  test("a refused batch fails the whole read and is logged", async () => {
    const console = silenceConsole();
    // Rate limited, and again after the wait for the reset: a read is repeated once, no more.
    fixture.onSend = (_request, index) => {
      if (index === 1) for (let i = 0; i < 2; i++) fixture.twitch.failNext({ path: "/helix/streams", status: 429 });
    };
    await expect(fetchRaidTargetStreams(CLIENT_ID, TOKEN, ids)).rejects.toHaveProperty("message", "HTTP 429");
    expect(fixture.sent).toHaveLength(3);
    expect(console.error).toHaveBeenCalledWith("[TwitchAPI] fetchRaidTargetStreams failed:", expect.any(Error));
  });

  test("a dead network fails the read and is logged", async () => {
    const console = silenceConsole();
    await fixture.breakNetwork();
    await expect(fetchRaidTargetStreams(CLIENT_ID, TOKEN, ["800000"])).rejects.toThrow();
    expect(console.error).toHaveBeenCalledWith("[TwitchAPI] fetchRaidTargetStreams failed:", expect.any(Error));
  });
});
