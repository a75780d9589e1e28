// The EventSub session's timing rules (keepalive watch, back-off, server-ordered moves, stop)
// under a clock the test drives, with scripted sockets standing in for Twitch's endpoint.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { clearEventSubHandlersForTests, onChatMessage, onEventSubStatus } from "../../pages/twitch/eventSubHandlers";
import { startEventSub, stopEventSub } from "../../pages/twitch/eventSubSession";
import { installSocketOpenerForTests, resetEventSubStateForTests, type SocketEvents } from "../../pages/twitch/eventSubState";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { createFakeClock, installFakeHost, removeFakeHost, settle, type FakeClock, entryAt } from "./pageFixtures";

const ENDPOINT = "ws://127.0.0.1:9/ws";

interface ScriptedSocket {
  url: string;
  closedByClient: boolean;
  say(message: unknown): void;
  sayRaw(text: string): void;
  // The server ends the connection.
  drop(): void;
}

interface SubscriptionRequest {
  type: string;
  condition: Record<string, string>;
  sessionId: string;
  authorization: string;
}

let clock: FakeClock;
let sockets: ScriptedSocket[];
let statuses: string[];
let requests: SubscriptionRequest[];
let warnings: unknown[][];
let errors: unknown[][];
let failNextOpen: boolean;
// Set to hold every subscription answer until the test releases it.
let heldAnswers: Array<() => void> | null;

const welcome = (id: string, keepaliveSeconds?: number) => ({
  metadata: { message_id: `w-${id}`, message_type: "session_welcome" },
  payload: { session: { id, status: "connected", keepalive_timeout_seconds: keepaliveSeconds, reconnect_url: null } },
});
const keepalive = () => ({ metadata: { message_type: "session_keepalive" }, payload: {} });
const notification = (type: string, event: Record<string, unknown>) => ({
  metadata: { message_type: "notification", subscription_type: type },
  payload: { subscription: { type }, event },
});
const reconnectOrder = (url: string) => ({
  metadata: { message_type: "session_reconnect" },
  payload: { session: { id: "s-old", status: "reconnecting", reconnect_url: url } },
});

const context = { clientId: "client-1", accessToken: "token-1", broadcasterId: "1001" };

beforeEach(() => {
  clock = createFakeClock();
  setClockForTests(clock.clock);
  installFakeHost();
  sockets = [];
  statuses = [];
  requests = [];
  warnings = [];
  errors = [];
  failNextOpen = false;
  heldAnswers = null;
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
  installSocketOpenerForTests((url: string, events: SocketEvents) => {
    if (failNextOpen) {
      failNextOpen = false;
      throw new SyntaxError(`The URL '${url}' is invalid`);
    }
    let open = true;
    const finish = () => {
      if (!open) return;
      open = false;
      events.onClose();
    };
    const socket: ScriptedSocket = {
      url,
      closedByClient: false,
      say: (message) => events.onText(JSON.stringify(message)),
      sayRaw: (text) => events.onText(text),
      drop: finish,
    };
    sockets.push(socket);
    return {
      close() {
        socket.closedByClient = true;
        // Like a browser socket: the close event follows later, not inside close().
        queueMicrotask(finish);
      },
    };
  });
  installHelixTransport({
    helixUrl: "http://helix.test/helix",
    fetch: async (_input, init) => {
      const body = JSON.parse(String(init?.body));
      const headers = init?.headers as Record<string, string>;
      requests.push({
        type: body.type,
        condition: body.condition,
        sessionId: body.transport.session_id,
        authorization: headers.Authorization ?? "",
      });
      if (heldAnswers) await new Promise<void>((release) => heldAnswers!.push(release));
      return new Response(JSON.stringify({ data: [] }), { status: 202 });
    },
  });
  clearEventSubHandlersForTests();
  onEventSubStatus((status) => void statuses.push(status));
});

afterEach(() => {
  stopEventSub();
  resetEventSubStateForTests();
  installSocketOpenerForTests(null);
  installHelixTransport(null);
  setClockForTests(null);
  removeFakeHost();
  clearEventSubHandlersForTests();
});

// Opens the session and lets Twitch welcome it; returns the socket with the statuses cleared.
async function connectedSession(keepaliveSeconds?: number): Promise<ScriptedSocket> {
  startEventSub(context);
  const socket = entryAt(sockets, -1);
  socket.say(welcome("s1", keepaliveSeconds));
  await settle();
  statuses.length = 0;
  return socket;
}

describe("keepalive watch", () => {
  test.each([
    { title: "30 s announced: closed after 35 s", keepaliveSeconds: 30, limitMs: 35_000 },
    { title: "no interval announced: closed after 15 s", keepaliveSeconds: undefined, limitMs: 15_000 },
    { title: "interval 0 counts as none: closed after 15 s", keepaliveSeconds: 0, limitMs: 15_000 },
  ])("$title", async ({ keepaliveSeconds, limitMs }) => {
    const socket = await connectedSession(keepaliveSeconds);
    clock.advance(limitMs - 1);
    expect(socket.closedByClient).toBe(false);
    clock.advance(1);
    expect(socket.closedByClient).toBe(true);
    expect(statuses).toEqual(["disconnected", "reconnecting"]);
    expect(warnings).toContainEqual(["[EventSub] keepalive timeout — forcing reconnect"]);
    await settle(); // the late close event of the dropped socket changes nothing
    expect(statuses).toEqual(["disconnected", "reconnecting"]);
    clock.advance(2_000);
    expect(sockets.map((s) => s.url)).toEqual([ENDPOINT, ENDPOINT]);
  });

  test("every parsed message restarts the watch, whatever its type; garbage does not", async () => {
    const chat = vi.fn();
    onChatMessage(chat);
    const socket = await connectedSession(10);
    clock.advance(14_000);
    socket.say(keepalive());
    clock.advance(14_000);
    socket.say(notification("channel.follow", { user_id: "7" })); // not ours: ignored, yet heard
    clock.advance(14_000);
    socket.sayRaw("{not json");
    expect(socket.closedByClient).toBe(false);
    clock.advance(1_000); // 15 s after the last parsed message
    expect(socket.closedByClient).toBe(true);
    expect(chat).not.toHaveBeenCalled();
  });

  test("a socket that never says hello is given up after the default limit", () => {
    startEventSub(context);
    clock.advance(14_999);
    expect(entryAt(sockets, 0)?.closedByClient).toBe(false);
    clock.advance(1);
    expect(entryAt(sockets, 0)?.closedByClient).toBe(true);
    expect(statuses).toEqual(["disconnected", "reconnecting"]);
  });
});

describe("reconnecting after a loss", () => {
  // Advances until the next socket opens and answers how long that took.
  function waitForNextSocket(): number {
    const before = sockets.length;
    let waited = 0;
    while (sockets.length === before && waited < 120_000) {
      clock.advance(500);
      waited += 500;
    }
    return waited;
  }

  test("repeated failures wait 2, 4, 8, 16, 30, 30 s; a welcome starts the series again", async () => {
    startEventSub(context);
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      entryAt(sockets, -1).drop();
      waits.push(waitForNextSocket());
    }
    expect(waits).toEqual([2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    expect(statuses.slice(0, 4)).toEqual(["disconnected", "reconnecting", "disconnected", "reconnecting"]);

    const latest = entryAt(sockets, -1);
    latest.say(welcome("s2"));
    await settle();
    latest.drop();
    expect(waitForNextSocket()).toBe(2_000);
    expect(new Set(sockets.map((s) => s.url))).toEqual(new Set([ENDPOINT]));
  });

  test("a socket that cannot be created is logged and retried with the back-off", () => {
    failNextOpen = true;
    startEventSub(context);
    expect(errors.some(([text]) => text === "[EventSub] Could not open WebSocket:")).toBe(true);
    expect(statuses).toEqual(["disconnected", "reconnecting"]);
    expect(sockets).toHaveLength(0);
    clock.advance(2_000);
    expect(sockets).toHaveLength(1);
  });
});

describe("server-ordered reconnect", () => {
  test("the old socket keeps delivering until the new one is welcomed; no new subscriptions", async () => {
    const chat = vi.fn();
    onChatMessage(chat);
    const old = await connectedSession();
    // Each request passes the renewal and rate-limit check on its way, a few microtasks apiece.
    await vi.waitFor(() => expect(requests).toHaveLength(11));

    old.say(reconnectOrder("ws://127.0.0.1:9/ws?moved=1"));
    expect(sockets.map((s) => s.url)).toEqual([ENDPOINT, "ws://127.0.0.1:9/ws?moved=1"]);
    const moved = entryAt(sockets, 1);
    old.say(notification("channel.chat.message", { message_id: "m1" }));
    expect(chat).toHaveBeenCalledWith({ message_id: "m1" });
    expect(old.closedByClient).toBe(false);

    moved.say(welcome("s1-moved"));
    await settle();
    expect(old.closedByClient).toBe(true);
    expect(statuses).toEqual(["connected"]);
    expect(requests).toHaveLength(11);

    // The moved socket is now the one watched: losing it goes back to the endpoint.
    moved.drop();
    clock.advance(2_000);
    expect(entryAt(sockets, 2)?.url).toBe(ENDPOINT);
    entryAt(sockets, 2).say(welcome("s3"));
    await vi.waitFor(() => expect(requests.slice(11).map((r) => r.sessionId)).toEqual(Array(11).fill("s3")));
  });

  test("stop while the new socket awaits its welcome: it never becomes current", async () => {
    const chat = vi.fn();
    onChatMessage(chat);
    const old = await connectedSession();
    old.say(reconnectOrder("ws://127.0.0.1:9/ws?moved=1"));
    const moved = entryAt(sockets, 1);
    stopEventSub();
    expect([old.closedByClient, moved.closedByClient]).toEqual([true, true]);

    // Even if the abandoned socket still spoke, nothing would come of it.
    moved.say(welcome("s1-moved"));
    moved.say(notification("channel.chat.message", { message_id: "late" }));
    await settle();
    clock.advance(120_000);
    expect(statuses).toEqual(["disconnected"]);
    expect(chat).not.toHaveBeenCalled();
    expect(sockets).toHaveLength(2);
  });
});

describe("stop and start", () => {
  test("stop cancels a waiting reconnect and reports disconnected", () => {
    startEventSub(context);
    entryAt(sockets, 0).drop();
    expect(statuses).toEqual(["disconnected", "reconnecting"]);
    stopEventSub();
    clock.advance(120_000);
    expect(sockets).toHaveLength(1);
    expect(statuses).toEqual(["disconnected", "reconnecting", "disconnected"]);
  });

  test("a channel switch during the subscriptions leaves the old channel's remainder unsent", async () => {
    heldAnswers = [];
    startEventSub(context);
    entryAt(sockets, 0).say(welcome("s-a"));
    await settle();
    expect(requests).toHaveLength(1);

    stopEventSub();
    startEventSub({ ...context, broadcasterId: "2002" });
    entryAt(sockets, 1).say(welcome("s-b"));
    for (let i = 0; i < 30 && requests.length < 12; i++) {
      heldAnswers.splice(0).forEach((release) => release());
      await settle();
    }
    expect(requests.map((r) => `${r.sessionId}:${r.condition.broadcaster_user_id}`)).toEqual(["s-a:1001", ...Array(11).fill("s-b:2002")]);
  });
});
