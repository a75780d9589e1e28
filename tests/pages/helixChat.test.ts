// The chat requests through `helixRequest`, and the two risk lookups: their requests with the
// `Client-Id` spelling, their answers, and their error rules (a refusal carries Twitch's
// message, 204 is none, no argument checks of their own; the lookups never throw).

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { approveHeldMessage, deleteChatMessage, denyHeldMessage, sendChatMessage, warnChatUser } from "../../pages/twitch/helixChat";
import { helixRequest } from "../../pages/twitch/helixRequest";
import { fetchFollowSince, fetchUserAccount } from "../../pages/twitch/helixRiskLookups";
import { helixAddress } from "../../pages/twitch/helixTransport";
import { CHANNEL, CLIENT_ID, silenceConsole, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";

let fixture: HelixFixture;
beforeEach(async () => {
  fixture = await startHelixFixture();
  fixture.twitch.world.heldMessages.push(
    { message_id: "held-1", broadcaster_user_id: CHANNEL, user_id: "2004" },
    { message_id: "held-2", broadcaster_user_id: CHANNEL, user_id: "2004" },
  );
  fixture.twitch.world.chatLog.push({ message_id: "msg-42", broadcaster_user_id: CHANNEL, chatter_user_id: "2004", text: "spam" });
});
afterEach(async () => {
  await fixture.close();
});

const jsonHeaders = { "Client-Id": CLIENT_ID, Authorization: `Bearer ${TOKEN}`, "Content-Type": "application/json" };
const plainHeaders = { "Client-Id": CLIENT_ID, Authorization: `Bearer ${TOKEN}` };

const chatRequests = [
  {
    name: "sendChatMessage",
    call: () => sendChatMessage(CLIENT_ID, TOKEN, CHANNEL, "hello & <welcome>"),
    method: "POST",
    path: "/helix/chat/messages",
    query: [],
    headers: jsonHeaders,
    body: { broadcaster_id: CHANNEL, sender_id: CHANNEL, message: "hello & <welcome>" },
  },
  {
    name: "deleteChatMessage",
    call: () => deleteChatMessage(CLIENT_ID, TOKEN, CHANNEL, "msg-42"),
    method: "DELETE",
    path: "/helix/moderation/chat",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
      ["message_id", "msg-42"],
    ],
    headers: plainHeaders,
    body: undefined,
  },
  {
    name: "warnChatUser",
    call: () => warnChatUser(CLIENT_ID, TOKEN, CHANNEL, "2004", "Please stop posting links"),
    method: "POST",
    path: "/helix/moderation/warnings",
    query: [
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ],
    headers: jsonHeaders,
    body: { data: { user_id: "2004", reason: "Please stop posting links" } },
  },
  {
    name: "approveHeldMessage",
    call: () => approveHeldMessage(CLIENT_ID, TOKEN, CHANNEL, "held-1"),
    method: "POST",
    path: "/helix/moderation/automod/message",
    query: [],
    headers: jsonHeaders,
    body: { user_id: CHANNEL, msg_id: "held-1", action: "ALLOW" },
  },
  {
    name: "denyHeldMessage",
    call: () => denyHeldMessage(CLIENT_ID, TOKEN, CHANNEL, "held-2"),
    method: "POST",
    path: "/helix/moderation/automod/message",
    query: [],
    headers: jsonHeaders,
    body: { user_id: CHANNEL, msg_id: "held-2", action: "DENY" },
  },
];

describe("chat requests", () => {
  test.each(chatRequests)("$name sends $method $path with Client-Id", async (chat) => {
    await chat.call();
    const request = fixture.lastSent();
    expect(fixture.sent).toHaveLength(1);
    expect(request.method).toBe(chat.method);
    expect(request.url.pathname).toBe(chat.path);
    expect(fixture.queryOf(request)).toEqual(chat.query);
    expect(request.headers).toEqual(chat.headers);
    expect(request.body).toEqual(chat.body);
  });

  test("each request takes effect at Twitch and hands back its answer", async () => {
    const world = fixture.twitch.world;
    const sent = (await sendChatMessage(CLIENT_ID, TOKEN, CHANNEL, "hi chat")) as { data: Array<{ is_sent: boolean }> };
    expect(sent.data[0]?.is_sent).toBe(true);
    expect(world.sentMessages).toHaveLength(1);

    const warned = (await warnChatUser(CLIENT_ID, TOKEN, CHANNEL, "2004", "no spam")) as { data: unknown[] };
    expect(warned.data[0]).toEqual(expect.objectContaining({ user_id: "2004", reason: "no spam" }));
    expect(world.warnings).toEqual([expect.objectContaining({ broadcaster_id: CHANNEL, user_id: "2004" })]);

    await expect(deleteChatMessage(CLIENT_ID, TOKEN, CHANNEL, "msg-42")).resolves.toBeNull();
    expect(world.deletedMessages).toEqual([expect.objectContaining({ message_id: "msg-42" })]);

    await expect(approveHeldMessage(CLIENT_ID, TOKEN, CHANNEL, "held-1")).resolves.toBeNull();
    await expect(denyHeldMessage(CLIENT_ID, TOKEN, CHANNEL, "held-2")).resolves.toBeNull();
    expect(world.automodDecisions).toEqual([
      expect.objectContaining({ msg_id: "held-1", action: "ALLOW" }),
      expect.objectContaining({ msg_id: "held-2", action: "DENY" }),
    ]);
  });

  test.each(chatRequests)("$name passes Twitch's refusal through unchanged", async (chat) => {
    fixture.twitch.failNext({ path: chat.path, status: 403, message: 'You don\'t have permission to "moderate" this channel.' });
    await expect(chat.call()).rejects.toHaveProperty("message", 'You don\'t have permission to "moderate" this channel.');
  });
});

describe("helixRequest", () => {
  const address = () => helixAddress("/chat/messages");
  const request = (): RequestInit => ({
    method: "POST",
    headers: { "Client-Id": CLIENT_ID, Authorization: `Bearer ${TOKEN}`, "Content-Type": "application/json" },
    body: JSON.stringify({ broadcaster_id: CHANNEL, sender_id: CHANNEL, message: "x" }),
  });

  const answers = [
    { title: "204 gives none", status: 204, body: "", outcome: { value: null } },
    { title: "a success that is not JSON gives none", status: 200, body: "OK", outcome: { value: null } },
    { title: "a success with JSON gives the parsed body", status: 200, body: '{"data":[1]}', outcome: { value: { data: [1] } } },
    {
      title: "a refusal with a message fails with it",
      status: 422,
      body: '{"message":"Message too long"}',
      outcome: { error: "Message too long" },
    },
    { title: "a refusal that is not JSON fails with the status", status: 503, body: "upstream down", outcome: { error: "HTTP 503" } },
    { title: "a refusal with JSON but no message fails with the status", status: 400, body: "{}", outcome: { error: "HTTP 400" } },
  ];
  test.each(answers)("$title", async ({ status, body, outcome }) => {
    fixture.twitch.failNext({ path: "/helix/chat/messages", status, body });
    const result = helixRequest(address(), request());
    if ("error" in outcome) await expect(result).rejects.toHaveProperty("message", outcome.error);
    else await expect(result).resolves.toEqual(outcome.value);
  });

  test("checks no arguments of its own: an empty channel still reaches Twitch", async () => {
    await sendChatMessage(CLIENT_ID, TOKEN, "", "hello").catch(() => undefined);
    expect(fixture.sent).toHaveLength(1);
    expect(fixture.lastSent().body).toEqual({ broadcaster_id: "", sender_id: "", message: "hello" });
  });

  test("a dead network rejects", async () => {
    await fixture.breakNetwork();
    await expect(sendChatMessage(CLIENT_ID, TOKEN, CHANNEL, "hello")).rejects.toThrow();
  });
});

describe("risk lookups", () => {
  test("fetchUserAccount reads the account's creation time with Client-Id", async () => {
    await expect(fetchUserAccount(CLIENT_ID, TOKEN, "2004")).resolves.toBe("2026-12-01T00:00:00Z");
    const request = fixture.lastSent();
    expect(request.url.pathname).toBe("/helix/users");
    expect(fixture.queryOf(request)).toEqual([["id", "2004"]]);
    expect(request.headers).toEqual(plainHeaders);
  });

  test("fetchFollowSince reads when the chatter followed, none for a non-follower", async () => {
    await expect(fetchFollowSince(CLIENT_ID, TOKEN, CHANNEL, "2003")).resolves.toBe("2022-02-02T02:02:02Z");
    const request = fixture.lastSent();
    expect(request.url.pathname).toBe("/helix/channels/followers");
    expect(fixture.queryOf(request)).toEqual([
      ["broadcaster_id", CHANNEL],
      ["user_id", "2003"],
    ]);
    expect(request.headers).toEqual(plainHeaders);
    await expect(fetchFollowSince(CLIENT_ID, TOKEN, CHANNEL, "2004")).resolves.toBeNull();
  });

  const lookups = [
    {
      name: "fetchUserAccount",
      path: "/helix/users",
      call: () => fetchUserAccount(CLIENT_ID, TOKEN, "2004"),
      warning: "[ChatRisk] account lookup failed:",
    },
    {
      name: "fetchFollowSince",
      path: "/helix/channels/followers",
      call: () => fetchFollowSince(CLIENT_ID, TOKEN, CHANNEL, "2003"),
      warning: "[ChatRisk] follow lookup failed:",
    },
  ];
  test.each(lookups)("$name refused gives none without a console line", async (lookup) => {
    const console = silenceConsole();
    fixture.twitch.failNext({ path: lookup.path, status: 500, message: "Internal Server Error" });
    await expect(lookup.call()).resolves.toBeNull();
    expect(console.warn).not.toHaveBeenCalled();
    expect(console.error).not.toHaveBeenCalled();
  });

  test.each(lookups)("$name with the field missing gives none", async (lookup) => {
    fixture.twitch.failNext({ path: lookup.path, status: 200, body: '{"data":[{"id":"2004"}]}' });
    await expect(lookup.call()).resolves.toBeNull();
  });

  test.each(lookups)("$name on a dead network warns and gives none", async (lookup) => {
    const console = silenceConsole();
    await fixture.breakNetwork();
    await expect(lookup.call()).resolves.toBeNull();
    expect(console.warn).toHaveBeenCalledWith(lookup.warning, expect.any(Error));
  });
});
