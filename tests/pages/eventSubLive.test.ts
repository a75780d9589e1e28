// The EventSub session against the fake Twitch over real sockets: the page's WebSocket and
// fetch talk to the fake EventSub endpoint and Helix on loopback. The session's own timers run
// on a clock the test drives, so keepalive and back-off waits take no real time.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import type { FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { showChatConnectionStatus } from "../../pages/dashboard/page/chatConnectionStatus";
import { setClockForTests } from "../../pages/shell/clock";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import {
  clearEventSubHandlersForTests,
  onAutomodHold,
  onAutomodUpdate,
  onChannelBan,
  onChannelUnban,
  onChatMessage,
  onChatMessageDelete,
  onEventSubStatus,
} from "../../pages/twitch/eventSubHandlers";
import { startEventSub, stopEventSub, updateEventSubToken } from "../../pages/twitch/eventSubSession";
import { setEventSubActingUser } from "../../pages/twitch/eventSubSubscriptions";
import { getSocketOpener, installSocketOpenerForTests, resetEventSubStateForTests } from "../../pages/twitch/eventSubState";
import { byId, createFakeClock, installFakeHost, loadPage, removeFakeHost, settle, type FakeClock, entryAt } from "./pageFixtures";

const CONTEXT = { clientId: "testclientid0123456789abcdefgh", accessToken: "test-access-token", broadcasterId: "1000" };

let twitch: FakeTwitch;
let clock: FakeClock;
let statuses: string[];
let errors: unknown[][];
let warnings: unknown[][];

beforeEach(async () => {
  twitch = await startFakeTwitch();
  const host = installFakeHost();
  host.host.build.twitchHelixUrl = twitch.helixUrl;
  host.host.build.twitchEventSubUrl = twitch.eventSubUrl;
  clock = createFakeClock();
  setClockForTests(clock.clock);
  statuses = [];
  errors = [];
  warnings = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
  clearEventSubHandlersForTests();
  onEventSubStatus((status) => void statuses.push(status));
});

afterEach(async () => {
  setEventSubActingUser("");
  stopEventSub();
  resetEventSubStateForTests();
  installSocketOpenerForTests(null);
  clearEventSubHandlersForTests();
  setClockForTests(null);
  removeFakeHost();
  await twitch.close();
});

const subscriptionPosts = () => twitch.requests("POST", "/eventsub/subscriptions");

async function startedSession(): Promise<string> {
  startEventSub(CONTEXT);
  const session = await twitch.eventSub.waitForSession();
  await twitch.waitFor(() => subscriptionPosts().length === 11 || null, { what: "eleven subscription requests" });
  await twitch.waitFor(() => twitch.eventSub.sessions[0]?.subscriptions.length === 11 || null, { what: "eleven subscriptions" });
  return session.id;
}

describe("a fresh session", () => {
  test("is welcomed, reported connected and subscribed to the channel's eleven event kinds in order", async () => {
    const sessionId = await startedSession();
    expect(statuses).toEqual(["connected"]);
    const posts = subscriptionPosts();
    expect(posts.map((post) => post.body)).toEqual(
      [
        ["channel.chat.message", "1", { broadcaster_user_id: "1000", user_id: "1000" }],
        ["channel.chat.message_delete", "1", { broadcaster_user_id: "1000", user_id: "1000" }],
        ["automod.message.hold", "2", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["automod.message.update", "2", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["channel.ban", "1", { broadcaster_user_id: "1000" }],
        ["channel.unban", "1", { broadcaster_user_id: "1000" }],
        ["channel.moderate", "2", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["channel.shield_mode.begin", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["channel.shield_mode.end", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["channel.unban_request.create", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
        ["channel.unban_request.resolve", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
      ].map(([type, version, condition]) => ({ type, version, condition, transport: { method: "websocket", session_id: sessionId } })),
    );
    for (const post of posts) {
      expect(post.headers["client-id"]).toBe("testclientid0123456789abcdefgh");
      expect(post.headers.authorization).toBe("Bearer test-access-token");
      expect(post.headers["content-type"]).toMatch(/^application\/json/);
    }
    // One after another: each request left only after the previous one was answered.
    expect(posts.map((post) => post.at)).toEqual([...posts.map((post) => post.at)].sort((a, b) => a - b));
  });

  test("on a moderated channel, channel.moderate v2 stands for ban and unban, and Twitch takes all nine", async () => {
    twitch.world.moderators["3001"] = ["1000"];
    setEventSubActingUser("1000");
    startEventSub({ ...CONTEXT, broadcasterId: "3001" });
    await twitch.waitFor(() => twitch.eventSub.sessions[0]?.subscriptions.length === 9 || null, { what: "nine subscriptions" });
    expect(
      subscriptionPosts().map((post) => {
        const body = post.body as { type: string; version: string; condition: unknown };
        return [body.type, body.version, body.condition];
      }),
    ).toEqual([
      ["channel.chat.message", "1", { broadcaster_user_id: "3001", user_id: "1000" }],
      ["channel.chat.message_delete", "1", { broadcaster_user_id: "3001", user_id: "1000" }],
      ["automod.message.hold", "2", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["automod.message.update", "2", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["channel.moderate", "2", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["channel.shield_mode.begin", "1", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["channel.shield_mode.end", "1", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["channel.unban_request.create", "1", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
      ["channel.unban_request.resolve", "1", { broadcaster_user_id: "3001", moderator_user_id: "1000" }],
    ]);
    expect(errors).toEqual([]);
  });

  test("a token without the moderation scopes of channel.moderate is refused it, as Twitch does", async () => {
    twitch.world.moderators["3001"] = ["1000"];
    const token = twitch.world.tokens.find((entry) => entry.accessToken === CONTEXT.accessToken)!;
    token.scopes = token.scopes.filter((scope) => scope !== "moderator:read:vips");
    setEventSubActingUser("1000");
    startEventSub({ ...CONTEXT, broadcasterId: "3001" });
    await twitch.waitFor(() => subscriptionPosts().length === 9 || null, { what: "nine subscription requests" });
    await twitch.waitFor(() => errors.length === 1 || null, { what: "the refusal logged" });
    expect(errors).toEqual([["[EventSub] Subscription failed for channel.moderate: 403 subscription missing proper authorization"]]);
  });

  test("a refused subscription is logged with Twitch's status and body; the others are still made", async () => {
    twitch.failNext({
      method: "POST",
      path: "/helix/eventsub/subscriptions",
      status: 403,
      message: "subscription missing proper authorization",
    });
    startEventSub(CONTEXT);
    await twitch.waitFor(() => subscriptionPosts().length === 11 || null);
    await twitch.waitFor(() => twitch.eventSub.sessions[0]?.subscriptions.length === 10 || null);
    expect(twitch.eventSub.sessions[0]?.subscriptions.map((s) => s.type)).not.toContain("channel.chat.message");
    // Twitch's message in the text itself, never "[object Object]".
    expect(errors).toContainEqual([
      "[EventSub] Subscription failed for channel.chat.message: 403 subscription missing proper authorization",
    ]);
  });

  test("subscription requests that fail in the network are each logged; the session stays up", async () => {
    const host = installFakeHost();
    host.host.build.twitchEventSubUrl = twitch.eventSubUrl;
    host.host.build.twitchHelixUrl = "http://127.0.0.1:1/helix"; // nothing listens there
    startEventSub(CONTEXT);
    await twitch.waitFor(() => errors.length === 11 || null, { what: "eleven request errors" });
    expect(errors.map(([text]) => String(text).replace(/: .*$/, ":"))).toEqual(
      [
        "channel.chat.message",
        "channel.chat.message_delete",
        "automod.message.hold",
        "automod.message.update",
        "channel.ban",
        "channel.unban",
        "channel.moderate",
        "channel.shield_mode.begin",
        "channel.shield_mode.end",
        "channel.unban_request.create",
        "channel.unban_request.resolve",
      ].map((type) => `[EventSub] Subscription request error for ${type}:`),
    );
    expect(String(errors[0]?.[0])).not.toContain("[object Object]");
    expect(statuses).toEqual(["connected"]);
    expect(twitch.eventSub.sessions[0]?.status).toBe("connected");
  });
});

describe("notifications", () => {
  test("go to their own handlers in registration order; a throwing handler does not stop the next", async () => {
    const heard: string[] = [];
    onChatMessage((event) => {
      heard.push(`dock:${event.message_id}`);
      throw new Error("dock broke");
    });
    onChatMessage((event) => void heard.push(`speech:${event.message_id}`));
    onChatMessageDelete((event) => void heard.push(`delete:${event.message_id}`));
    onAutomodHold((event) => void heard.push(`hold:${event.message_id}`));
    onAutomodUpdate((event) => void heard.push(`update:${event.status}`));
    onChannelBan((event) => void heard.push(`ban:${event.user_id}`));
    onChannelUnban((event) => void heard.push(`unban:${event.user_id}`));
    await startedSession();

    const { events } = twitch;
    twitch.eventSub.sendNotification("channel.chat.message", events.chatMessage({ chatterId: "2003", text: "hi", messageId: "m1" }));
    twitch.eventSub.sendNotification("channel.chat.message_delete", events.chatMessageDelete({ targetUserId: "2003", messageId: "m1" }));
    twitch.eventSub.sendNotification("automod.message.hold", events.automodHold({ userId: "2004", text: "bad", messageId: "h1" }));
    twitch.eventSub.sendNotification(
      "automod.message.update",
      events.automodUpdate({ userId: "2004", text: "bad", messageId: "h1", status: "denied" }),
    );
    twitch.eventSub.sendNotification("channel.ban", events.ban({ userId: "2004" }));
    twitch.eventSub.sendNotification("channel.unban", events.unban({ userId: "2004" }));
    await twitch.waitFor(() => heard.length === 7 || null, { what: "seven handler calls" });
    expect(heard).toEqual(["dock:m1", "speech:m1", "delete:m1", "hold:h1", "update:denied", "ban:2004", "unban:2004"]);
    expect(errors).toContainEqual(["[EventSub] handler error:", new Error("dock broke")]);
  });

  test("a revocation is only logged: nothing is subscribed again", async () => {
    await startedSession();
    expect(twitch.eventSub.revoke("channel.ban")).toBe(1);
    await twitch.waitFor(() => warnings.find(([text]) => text === "[EventSub] subscription revoked:"));
    const [, subscription] = warnings.find(([text]) => text === "[EventSub] subscription revoked:")!;
    expect(subscription).toMatchObject({ type: "channel.ban", status: "authorization_revoked" });
    await settle();
    expect(subscriptionPosts()).toHaveLength(11);
  });
});

describe("losing the connection", () => {
  test("a silent socket is dropped after keepalive + 5 s and a fresh, subscribed session follows", async () => {
    await startedSession();
    const keepaliveMs = entryAt(twitch.eventSub.sessions, 0).keepaliveSeconds * 1000;
    twitch.eventSub.silence();
    clock.advance(keepaliveMs + 4_999);
    expect(statuses).toEqual(["connected"]);
    clock.advance(1);
    expect(statuses).toEqual(["connected", "disconnected", "reconnecting"]);
    await twitch.waitFor(() => twitch.eventSub.sessions[0]?.status === "disconnected" || null, { what: "the silent socket closed" });

    twitch.eventSub.resume();
    clock.advance(2_000);
    await twitch.waitFor(() => twitch.eventSub.sessions[1]?.subscriptions.length === 11 || null, { what: "a new subscribed session" });
    expect(statuses).toEqual(["connected", "disconnected", "reconnecting", "connected"]);
  });

  test("Twitch closing the socket brings a fresh session after 2 s, subscribed with the renewed token", async () => {
    await startedSession();
    twitch.world.tokens.push({ ...entryAt(twitch.world.tokens, 0), accessToken: "renewed-access-token" });
    updateEventSubToken("renewed-access-token");

    twitch.eventSub.close(4000);
    await twitch.waitFor(() => statuses.includes("reconnecting") || null, { what: "reconnecting" });
    expect(statuses).toEqual(["connected", "disconnected", "reconnecting"]);
    clock.advance(1_999);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(twitch.eventSub.sessions).toHaveLength(1);
    clock.advance(1);
    await twitch.waitFor(() => twitch.eventSub.sessions[1]?.subscriptions.length === 11 || null, { what: "a new subscribed session" });
    expect(
      subscriptionPosts()
        .slice(11)
        .map((post) => post.headers.authorization),
    ).toEqual(Array(11).fill("Bearer renewed-access-token"));
  });
});

describe("Twitch's order to reconnect", () => {
  test("the new socket takes over at its welcome without new subscriptions and keeps delivering", async () => {
    const heard: string[] = [];
    onChatMessage((event) => void heard.push(String(event.message_id)));
    await startedSession();

    twitch.eventSub.reconnect();
    await twitch.waitFor(() => statuses.length === 2 || null, { what: "the move's welcome" });
    expect(statuses).toEqual(["connected", "connected"]);
    expect(twitch.eventSub.sessions).toHaveLength(1);
    expect(twitch.eventSub.sessions[0]?.status).toBe("connected");

    expect(
      twitch.eventSub.sendNotification(
        "channel.chat.message",
        twitch.events.chatMessage({ chatterId: "2003", text: "after", messageId: "m2" }),
      ),
    ).toBe(1);
    await twitch.waitFor(() => heard.length === 1 || null);
    expect(heard).toEqual(["m2"]);
    await settle();
    expect(subscriptionPosts()).toHaveLength(11);

    // The moved socket is the one watched now; losing it goes back to the endpoint afresh.
    twitch.eventSub.close(4000);
    await twitch.waitFor(() => statuses.includes("reconnecting") || null);
    clock.advance(2_000);
    await twitch.waitFor(() => twitch.eventSub.sessions[1]?.subscriptions.length === 11 || null, { what: "a fresh session" });
  });

  test("a stop while the new socket waits for its welcome: it never becomes current", async () => {
    // Holds back what the reconnect address says until the test lets it through.
    const browserOpener = getSocketOpener();
    const heldBack: Array<() => void> = [];
    installSocketOpenerForTests((url, events) =>
      browserOpener(
        url,
        url.includes("/ws-reconnect") ? { ...events, onText: (text) => void heldBack.push(() => events.onText(text)) } : events,
      ),
    );
    await startedSession();

    twitch.eventSub.reconnect();
    await twitch.waitFor(() => heldBack.length > 0 || null, { what: "the move's welcome, held back" });
    stopEventSub();
    heldBack.forEach((deliver) => deliver());
    await settle();
    clock.advance(120_000);
    await twitch.waitFor(() => twitch.eventSub.sessions[0]?.status === "disconnected" || null, { what: "both sockets closed" });
    expect(statuses).toEqual(["connected", "disconnected"]);
    expect(twitch.eventSub.sessions).toHaveLength(1);
  });
});

describe("the dashboard's chat indicator", () => {
  afterEach(() => {
    clearDiagnosticLogForTests();
  });

  test("follows the session and logs each status, never a token", async () => {
    loadPage("index.html");
    onEventSubStatus(showChatConnectionStatus);
    const indicator = byId("chat-connection-status");
    expect(indicator.textContent).toBe("CHAT: OFFLINE");

    startEventSub(CONTEXT);
    await twitch.waitFor(() => indicator.textContent === "CHAT: CONNECTED" || null, { what: "connected indicator" });
    expect(indicator.className).toContain("connected");

    twitch.eventSub.close(4000);
    await twitch.waitFor(() => indicator.textContent === "CHAT: RECONNECTING" || null, { what: "reconnecting indicator" });
    expect(indicator.classList.contains("reconnecting")).toBe(true);
    expect(indicator.classList.contains("connected")).toBe(false);

    stopEventSub();
    expect(indicator.textContent).toBe("CHAT: OFFLINE");
    expect(indicator.classList.contains("disconnected")).toBe(true);
    const log = buildLogExcerpt()
      .split("\n")
      .map((line) => line.replace(/^\[[^\]]+\] /, ""));
    expect(log).toEqual([
      "[eventsub] Chat listener status: connected",
      "[eventsub] Chat listener status: disconnected",
      "[eventsub] Chat listener status: reconnecting",
      "[eventsub] Chat listener status: disconnected",
    ]);
    expect(buildLogExcerpt()).not.toContain("test-access-token");
  });
});
