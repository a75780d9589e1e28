// The throwing writes: each one's request and its effect on the fake channel, and the error
// family: a missing identity fails before any request, a refusal carries Twitch's own message
// unchanged, and a refusal without one reads "HTTP <status>".

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { updateChatSettings } from "../../pages/twitch/helixChatSettings";
import { HttpError, isHttpError, MISSING_CHANNEL, MISSING_CHANNEL_OR_USER } from "../../pages/twitch/helixErrors";
import { addModerator, addVip, banUser, removeModerator, removeVip } from "../../pages/twitch/helixMemberActions";
import { cancelRaid, startRaid } from "../../pages/twitch/helixRaids";
import { updateChannelInformation } from "../../pages/twitch/helixStreamInfo";
import { CHANNEL, CLIENT_ID, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";

let fixture: HelixFixture;
beforeEach(async () => {
  fixture = await startHelixFixture();
});
afterEach(async () => {
  await fixture.close();
});

interface Write {
  name: string;
  // `blank` empties the operation's own identity arguments (channel and, where there is one,
  // the target user).
  call: (clientId: string, token: string, blank?: boolean) => Promise<unknown>;
  method: string;
  path: string;
  query: Array<[string, string]>;
  body?: unknown;
  missing: string;
}

const writes: Write[] = [
  {
    name: "updateChannelInformation",
    call: (c, t, blank) => updateChannelInformation(c, t, blank ? "" : CHANNEL, { title: "New & improved" }),
    method: "PATCH",
    path: "/helix/channels",
    query: [["broadcaster_id", CHANNEL]],
    body: { title: "New & improved" },
    missing: MISSING_CHANNEL,
  },
  {
    name: "updateChatSettings",
    call: (c, t, blank) => updateChatSettings(c, t, blank ? "" : CHANNEL, CHANNEL, { emote_mode: true }),
    method: "PATCH",
    path: "/helix/chat/settings",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ],
    body: { emote_mode: true },
    missing: MISSING_CHANNEL,
  },
  {
    name: "addModerator",
    call: (c, t, blank) => addModerator(c, t, CHANNEL, blank ? "" : "2003"),
    method: "POST",
    path: "/helix/moderation/moderators",
    query: [
      ["broadcaster_id", CHANNEL],
      ["user_id", "2003"],
    ],
    missing: MISSING_CHANNEL_OR_USER,
  },
  {
    name: "removeModerator",
    call: (c, t, blank) => removeModerator(c, t, blank ? "" : CHANNEL, "2001"),
    method: "DELETE",
    path: "/helix/moderation/moderators",
    query: [
      ["broadcaster_id", CHANNEL],
      ["user_id", "2001"],
    ],
    missing: MISSING_CHANNEL_OR_USER,
  },
  {
    name: "addVip",
    call: (c, t, blank) => addVip(c, t, CHANNEL, blank ? "" : "2003"),
    method: "POST",
    path: "/helix/channels/vips",
    query: [
      ["broadcaster_id", CHANNEL],
      ["user_id", "2003"],
    ],
    missing: MISSING_CHANNEL_OR_USER,
  },
  {
    name: "removeVip",
    call: (c, t, blank) => removeVip(c, t, blank ? "" : CHANNEL, "2002"),
    method: "DELETE",
    path: "/helix/channels/vips",
    query: [
      ["broadcaster_id", CHANNEL],
      ["user_id", "2002"],
    ],
    missing: MISSING_CHANNEL_OR_USER,
  },
  {
    name: "banUser",
    call: (c, t, blank) => banUser(c, t, CHANNEL, blank ? "" : "2004"),
    method: "POST",
    path: "/helix/moderation/bans",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ],
    body: { data: { user_id: "2004", reason: "No reason provided" } },
    missing: MISSING_CHANNEL_OR_USER,
  },
  {
    name: "startRaid",
    call: (c, t, blank) => startRaid(c, t, CHANNEL, blank ? "" : "3001"),
    method: "POST",
    path: "/helix/raids",
    query: [
      ["from_broadcaster_id", CHANNEL],
      ["to_broadcaster_id", "3001"],
    ],
    missing: MISSING_CHANNEL,
  },
  {
    name: "cancelRaid",
    call: (c, t, blank) => cancelRaid(c, t, blank ? "" : CHANNEL),
    method: "DELETE",
    path: "/helix/raids",
    query: [["broadcaster_id", CHANNEL]],
    missing: MISSING_CHANNEL,
  },
];

describe("throwing writes: the request", () => {
  test.each(writes)("$name sends $method $path", async (write) => {
    await write.call(CLIENT_ID, TOKEN).catch(() => undefined);
    expect(fixture.sent).toHaveLength(1);
    const request = fixture.lastSent();
    expect(request.method).toBe(write.method);
    expect(request.url.pathname).toBe(write.path);
    expect(fixture.queryOf(request)).toEqual(write.query);
    const expectedHeaders: Record<string, string> = { "Client-ID": CLIENT_ID, Authorization: `Bearer ${TOKEN}` };
    if (write.body !== undefined) expectedHeaders["Content-Type"] = "application/json";
    expect(request.headers).toEqual(expectedHeaders);
    expect(request.body).toEqual(write.body);
  });
});

describe("throwing writes: failures", () => {
  const missing = writes.flatMap((write) => [
    { title: `${write.name} without client ID`, write, clientId: "", token: TOKEN, blank: false },
    { title: `${write.name} without token`, write, clientId: CLIENT_ID, token: "", blank: false },
    { title: `${write.name} without its channel or user`, write, clientId: CLIENT_ID, token: TOKEN, blank: true },
  ]);
  test.each(missing)("$title fails at once", async ({ write, clientId, token, blank }) => {
    await expect(write.call(clientId, token, blank)).rejects.toHaveProperty("message", write.missing);
    expect(fixture.sent).toHaveLength(0);
  });

  // Twitch's wording reaches the user as it stands, quotes, ampersands and all.
  const twitchMessage = 'The user specified in the user_id field is already a moderator & "can\'t" be added.';
  test.each(writes)("$name passes Twitch's message through unchanged", async (write) => {
    fixture.twitch.failNext({ path: write.path, status: 400, message: twitchMessage });
    const failure = await write.call(CLIENT_ID, TOKEN).catch((error: unknown) => error);
    expect(isHttpError(failure)).toBe(true);
    expect((failure as HttpError).message).toBe(twitchMessage);
    expect((failure as HttpError).status).toBe(400);
  });

  // Every write reads a refusal the same way; the odd bodies are tried on one of them.
  const notJson = { title: "a body that is not JSON", status: 502, body: "<html>Bad Gateway</html>" };
  const oddBodies = [
    { title: "an empty body", status: 500, body: "" },
    { title: "JSON without a message", status: 403, body: '{"error":"Forbidden","status":403}' },
    { title: "an empty message", status: 401, body: '{"error":"Unauthorized","status":401,"message":""}' },
  ];
  const banWrite = writes.find((write) => write.name === "banUser")!;
  const bodyCases = [
    ...writes.map((write) => ({ ...notJson, write, name: write.name })),
    ...oddBodies.map((body) => ({ ...body, write: banWrite, name: banWrite.name })),
  ];
  test.each(bodyCases)("$name refused with $title reads HTTP $status", async ({ write, status, body }) => {
    fixture.twitch.failNext({ path: write.path, status, body });
    await expect(write.call(CLIENT_ID, TOKEN)).rejects.toHaveProperty("message", `HTTP ${status}`);
  });

  test.each(writes)("$name on a dead network rejects", async (write) => {
    await fixture.breakNetwork();
    await expect(write.call(CLIENT_ID, TOKEN)).rejects.toThrow();
    expect(fixture.sent).toHaveLength(1);
  });
});

describe("throwing writes: answers and effects", () => {
  test("member actions change the channel and hand back the answer", async () => {
    const world = fixture.twitch.world;
    await expect(addModerator(CLIENT_ID, TOKEN, CHANNEL, "2003")).resolves.toEqual({});
    await expect(removeModerator(CLIENT_ID, TOKEN, CHANNEL, "2001")).resolves.toEqual({});
    expect(world.moderators[CHANNEL]).toEqual(["2003"]);

    await expect(addVip(CLIENT_ID, TOKEN, CHANNEL, "2004")).resolves.toBe(true);
    await expect(removeVip(CLIENT_ID, TOKEN, CHANNEL, "2002")).resolves.toBe(true);
    expect(world.vips[CHANNEL]).toEqual(["2004"]);
  });

  test("banUser bans permanently with the given reason, else the default one", async () => {
    const answer = (await banUser(CLIENT_ID, TOKEN, CHANNEL, "2004", "spam links")) as { data: unknown[] };
    expect(answer.data[0]).toEqual(expect.objectContaining({ user_id: "2004", end_time: null }));
    expect(fixture.lastSent().body).toEqual({ data: { user_id: "2004", reason: "spam links" } });
    await banUser(CLIENT_ID, TOKEN, CHANNEL, "2003");
    expect(fixture.lastSent().body).toEqual({ data: { user_id: "2003", reason: "No reason provided" } });
  });

  test("a VIP change answered 200 instead of 204 fails", async () => {
    fixture.twitch.failNext({ path: "/helix/channels/vips", status: 200, body: "" });
    await expect(addVip(CLIENT_ID, TOKEN, CHANNEL, "2003")).rejects.toHaveProperty("message", "HTTP 200");
    fixture.twitch.failNext({ path: "/helix/channels/vips", status: 200, body: '{"message":"odd answer"}' });
    await expect(removeVip(CLIENT_ID, TOKEN, CHANNEL, "2002")).rejects.toHaveProperty("message", "odd answer");
  });

  test("updateChannelInformation succeeds on 204 and changes the channel", async () => {
    await expect(
      updateChannelInformation(CLIENT_ID, TOKEN, CHANNEL, { title: "Speedrun night", tags: ["English"] }),
    ).resolves.toBeUndefined();
    expect(fixture.twitch.world.channels[CHANNEL]?.title).toBe("Speedrun night");
  });

  test("updateChatSettings hands back the first settings record of the answer", async () => {
    const settings = await updateChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL, {
      slow_mode: true,
      slow_mode_wait_time: 30,
    });
    expect(settings).toEqual(expect.objectContaining({ broadcaster_id: CHANNEL, slow_mode: true, slow_mode_wait_time: 30 }));
    fixture.twitch.failNext({ path: "/helix/chat/settings", status: 200, body: "" });
    await expect(updateChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL, { emote_mode: true })).resolves.toBeNull();
  });

  test("a started raid can be cancelled once; a second cancel finds none", async () => {
    const raid = await startRaid(CLIENT_ID, TOKEN, CHANNEL, "3001");
    expect(raid.toBroadcasterId).toBe("3001");
    expect(Number.isNaN(Date.parse(raid.createdAt))).toBe(false);
    await expect(cancelRaid(CLIENT_ID, TOKEN, CHANNEL)).resolves.toBe(true);
    await expect(cancelRaid(CLIENT_ID, TOKEN, CHANNEL)).resolves.toBe(false);
  });

  test("startRaid without created_at in the answer takes the current time", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-12-15T12:00:00Z") });
    fixture.twitch.failNext({ path: "/helix/raids", method: "POST", status: 200, body: '{"data":[{}]}' });
    await expect(startRaid(CLIENT_ID, TOKEN, CHANNEL, "3001")).resolves.toEqual({
      toBroadcasterId: "3001",
      createdAt: "2026-12-15T12:00:00.000Z",
    });
    vi.useRealTimers();
  });
});
