// The fake Twitch's moderation notifications: what each Helix write tells the sessions
// subscribed to the channel (the members, the acting moderator, nothing more), the switch that
// silences them, the hand-made events a test sends for an action taken elsewhere, and Twitch's
// checks of the moderation subscription types.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { DASHBOARD_SCOPES, startFakeTwitch, type FakeChatSettings, type FakeTwitch, type FakeWorld } from "../fakes/twitch/fakeTwitch.mjs";

const CLIENT_ID = "testclientid0123456789abcdefgh";
const TOKEN = "test-access-token";
const MOD_TOKEN = "modmaria-token";
const START = Date.parse("2026-12-18T12:00:00Z");

let twitch: FakeTwitch;
const sockets: WebSocket[] = [];

beforeEach(async () => {
  twitch = await startFakeTwitch({
    now: () => START,
    world: (world) => {
      world.tokens.push({
        accessToken: MOD_TOKEN,
        refreshToken: null,
        clientId: CLIENT_ID,
        userId: "2001",
        scopes: [...DASHBOARD_SCOPES],
        expiresAt: null,
      });
    },
  });
});

afterEach(async () => {
  for (const socket of sockets.splice(0)) socket.close();
  await twitch.close();
});

function helix(path: string, init: RequestInit & { token?: string } = {}): Promise<Response> {
  const headers = {
    Authorization: `Bearer ${init.token ?? TOKEN}`,
    "Client-Id": CLIENT_ID,
    ...(init.body ? { "Content-Type": "application/json" } : {}),
  };
  return fetch(`${twitch.helixUrl}${path}`, { ...init, headers });
}

function tokenWithout(...missing: string[]): string {
  const accessToken = `token-without-${twitch.world.tokens.length}`;
  const scopes = DASHBOARD_SCOPES.filter((scope) => !missing.includes(scope));
  twitch.world.tokens.push({ accessToken, refreshToken: null, clientId: CLIENT_ID, userId: "1000", scopes, expiresAt: null });
  return accessToken;
}

type Notification = { type: string; version: string; event: Record<string, unknown> };

interface Listener {
  sessionId: string;
  notifications: Notification[];
}

async function openSession(): Promise<Listener> {
  const before = twitch.eventSub.sessions.length;
  const socket = new WebSocket(twitch.eventSubUrl);
  sockets.push(socket);
  const notifications: Notification[] = [];
  socket.addEventListener("message", (message) => {
    const frame = JSON.parse(String(message.data));
    if (frame.metadata.message_type !== "notification") return;
    notifications.push({
      type: frame.metadata.subscription_type,
      version: frame.metadata.subscription_version,
      event: frame.payload.event,
    });
  });
  const session = await twitch.waitFor(() => twitch.eventSub.sessions[before]);
  await twitch.waitFor(() => socket.readyState === WebSocket.OPEN);
  return { sessionId: session.id, notifications };
}

function subscribe(sessionId: string, type: string, version: string, condition: Record<string, string>, token = TOKEN) {
  return helix("/eventsub/subscriptions", {
    method: "POST",
    token,
    body: JSON.stringify({ type, version, condition, transport: { method: "websocket", session_id: sessionId } }),
  });
}

// Everything the streamer of 1000 can hear of their own channel.
const STREAMER_SUBSCRIPTIONS: Array<[string, string, Record<string, string>]> = [
  ["channel.ban", "1", { broadcaster_user_id: "1000" }],
  ["channel.unban", "1", { broadcaster_user_id: "1000" }],
  ["channel.moderate", "2", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
  ["channel.chat.message_delete", "1", { broadcaster_user_id: "1000", user_id: "1000" }],
  ["channel.unban_request.create", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
  ["channel.unban_request.resolve", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
  ["channel.shield_mode.begin", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
  ["channel.shield_mode.end", "1", { broadcaster_user_id: "1000", moderator_user_id: "1000" }],
];

async function streamerListener(): Promise<Listener> {
  const listener = await openSession();
  for (const [type, version, condition] of STREAMER_SUBSCRIPTIONS) {
    expect((await subscribe(listener.sessionId, type, version, condition)).status).toBe(202);
  }
  return listener;
}

// Waits for `count` notifications, then a moment longer, so one too many shows up too.
async function settled(listener: Listener, count: number): Promise<Notification[]> {
  await twitch.waitFor(() => listener.notifications.length >= count, { timeoutMs: 2000, what: `${count} notifications` });
  await new Promise((resolve) => setTimeout(resolve, 60));
  return listener.notifications;
}

const viewerval = { user_id: "2003", user_login: "viewerval", user_name: "ViewerVal" };
const streamerActs = {
  broadcaster_user_id: "1000",
  moderator_user_id: "1000",
  moderator_user_login: "streamer",
  moderator_user_name: "Streamer",
};
const later = (seconds: number) => new Date(START + seconds * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");

function banIn(world: FakeWorld, userId: string, endTime: string | null) {
  world.bans["1000"] = [
    { broadcaster_id: "1000", moderator_id: "1000", user_id: userId, created_at: later(-60), end_time: endTime, reason: "" },
  ];
}

function chatSettings(modes: Partial<FakeChatSettings>): FakeChatSettings {
  return {
    broadcaster_id: "1000",
    emote_mode: false,
    follower_mode: false,
    follower_mode_duration: null,
    non_moderator_chat_delay: false,
    non_moderator_chat_delay_duration: null,
    slow_mode: false,
    slow_mode_wait_time: null,
    subscriber_mode: false,
    unique_chat_mode: false,
    ...modes,
  };
}

const moderation = "/moderation";
const asStreamer = "broadcaster_id=1000&moderator_id=1000";

describe("the notifications of each write", () => {
  test.each([
    {
      name: "a ban",
      method: "POST",
      path: `${moderation}/bans?${asStreamer}`,
      body: { data: { user_id: "2003", reason: "spam links" } },
      expected: [
        { type: "channel.ban", event: { ...viewerval, ...streamerActs, reason: "spam links", is_permanent: true, ends_at: null } },
        { type: "channel.moderate", event: { ...streamerActs, action: "ban", ban: { ...viewerval, reason: "spam links" }, timeout: null } },
      ],
    },
    {
      name: "a timeout",
      method: "POST",
      path: `${moderation}/bans?${asStreamer}`,
      body: { data: { user_id: "2003", duration: 600, reason: "calm down" } },
      expected: [
        { type: "channel.ban", event: { ...viewerval, reason: "calm down", is_permanent: false, ends_at: later(600) } },
        {
          type: "channel.moderate",
          event: { action: "timeout", timeout: { ...viewerval, reason: "calm down", expires_at: later(600) }, ban: null },
        },
      ],
    },
    {
      name: "an unban",
      setup: (world: FakeWorld) => banIn(world, "2003", null),
      method: "DELETE",
      path: `${moderation}/bans?${asStreamer}&user_id=2003`,
      expected: [
        { type: "channel.unban", event: { ...viewerval, ...streamerActs } },
        { type: "channel.moderate", event: { ...streamerActs, action: "unban", unban: viewerval } },
      ],
    },
    {
      name: "lifting a timeout",
      setup: (world: FakeWorld) => banIn(world, "2003", later(600)),
      method: "DELETE",
      path: `${moderation}/bans?${asStreamer}&user_id=2003`,
      expected: [
        { type: "channel.unban", event: viewerval },
        { type: "channel.moderate", event: { action: "untimeout", untimeout: viewerval, unban: null } },
      ],
    },
    {
      name: "approving an unban request",
      setup: (world: FakeWorld) => {
        banIn(world, "2003", null);
        world.unbanRequests["1000"] = [
          {
            id: "req-1",
            broadcaster_id: "1000",
            user_id: "2003",
            text: "sorry",
            status: "pending",
            created_at: later(-30),
            moderator_id: "",
            resolved_at: null,
            resolution_text: null,
          },
        ];
      },
      method: "PATCH",
      path: `${moderation}/unban_requests?${asStreamer}&unban_request_id=req-1&status=approved&resolution_text=welcome%20back`,
      expected: [
        {
          type: "channel.unban_request.resolve",
          event: { id: "req-1", ...viewerval, ...streamerActs, status: "approved", resolution_text: "welcome back" },
        },
        {
          type: "channel.moderate",
          event: { action: "approve_unban_request", unban_request: { ...viewerval, is_approved: true, moderator_message: "welcome back" } },
        },
        { type: "channel.unban", event: { ...viewerval, ...streamerActs } },
        { type: "channel.moderate", event: { action: "unban", unban: viewerval } },
      ],
    },
    {
      name: "denying an unban request",
      setup: (world: FakeWorld) => {
        banIn(world, "2003", null);
        world.unbanRequests["1000"] = [
          {
            id: "req-2",
            broadcaster_id: "1000",
            user_id: "2003",
            text: "sorry",
            status: "pending",
            created_at: later(-30),
            moderator_id: "",
            resolved_at: null,
            resolution_text: null,
          },
        ];
      },
      method: "PATCH",
      path: `${moderation}/unban_requests?${asStreamer}&unban_request_id=req-2&status=denied`,
      expected: [
        { type: "channel.unban_request.resolve", event: { id: "req-2", ...viewerval, status: "denied", resolution_text: "" } },
        {
          type: "channel.moderate",
          event: { action: "deny_unban_request", unban_request: { ...viewerval, is_approved: false, moderator_message: "" } },
        },
      ],
    },
    {
      name: "deleting a message",
      setup: (world: FakeWorld) => {
        world.chatLog.push({ message_id: "msg-1", broadcaster_user_id: "1000", chatter_user_id: "2003", text: "buy followers" });
      },
      method: "DELETE",
      path: `${moderation}/chat?${asStreamer}&message_id=msg-1`,
      expected: [
        {
          type: "channel.chat.message_delete",
          event: {
            broadcaster_user_id: "1000",
            target_user_id: "2003",
            target_user_login: "viewerval",
            target_user_name: "ViewerVal",
            message_id: "msg-1",
          },
        },
        {
          type: "channel.moderate",
          event: { ...streamerActs, action: "delete", delete: { ...viewerval, message_id: "msg-1", message_body: "buy followers" } },
        },
      ],
    },
    {
      name: "clearing the chat",
      method: "DELETE",
      path: `${moderation}/chat?${asStreamer}`,
      expected: [{ type: "channel.moderate", event: { ...streamerActs, action: "clear", delete: null } }],
    },
    {
      name: "a warning",
      method: "POST",
      path: `${moderation}/warnings?${asStreamer}`,
      body: { data: { user_id: "2003", reason: "no links" } },
      expected: [
        {
          type: "channel.moderate",
          event: { ...streamerActs, action: "warn", warn: { ...viewerval, reason: "no links", chat_rules_cited: null } },
        },
      ],
    },
    {
      name: "switching modes on",
      method: "PATCH",
      path: `/chat/settings?${asStreamer}`,
      body: { emote_mode: true, slow_mode: true, slow_mode_wait_time: 10, follower_mode: true, follower_mode_duration: 30 },
      expected: [
        { type: "channel.moderate", event: { action: "emoteonly", slow: null, followers: null } },
        { type: "channel.moderate", event: { action: "followers", followers: { follow_duration_minutes: 30 } } },
        { type: "channel.moderate", event: { action: "slow", slow: { wait_time_seconds: 10 } } },
      ],
    },
    {
      name: "switching modes off, and a mode already as asked",
      setup: (world: FakeWorld) => {
        world.chatSettings["1000"] = chatSettings({
          emote_mode: true,
          follower_mode: true,
          follower_mode_duration: 10,
          slow_mode: true,
          slow_mode_wait_time: 30,
          subscriber_mode: true,
        });
      },
      method: "PATCH",
      path: `/chat/settings?${asStreamer}`,
      body: { emote_mode: true, follower_mode: false, slow_mode: false, subscriber_mode: false },
      expected: [
        { type: "channel.moderate", event: { action: "followersoff", followers: null } },
        { type: "channel.moderate", event: { action: "slowoff", slow: null } },
        { type: "channel.moderate", event: { action: "subscribersoff" } },
      ],
    },
    {
      name: "a new wait in slow mode",
      setup: (world: FakeWorld) => {
        world.chatSettings["1000"] = chatSettings({ slow_mode: true, slow_mode_wait_time: 30 });
      },
      method: "PATCH",
      path: `/chat/settings?${asStreamer}`,
      body: { slow_mode_wait_time: 60 },
      expected: [{ type: "channel.moderate", event: { action: "slow", slow: { wait_time_seconds: 60 } } }],
    },
    {
      name: "adding a moderator",
      method: "POST",
      path: `${moderation}/moderators?broadcaster_id=1000&user_id=2003`,
      expected: [{ type: "channel.moderate", event: { ...streamerActs, action: "mod", mod: viewerval } }],
    },
    {
      name: "removing a moderator",
      method: "DELETE",
      path: `${moderation}/moderators?broadcaster_id=1000&user_id=2001`,
      expected: [
        { type: "channel.moderate", event: { action: "unmod", unmod: { user_id: "2001", user_login: "modmaria", user_name: "ModMaria" } } },
      ],
    },
    {
      name: "adding a VIP",
      method: "POST",
      path: "/channels/vips?broadcaster_id=1000&user_id=2003",
      expected: [{ type: "channel.moderate", event: { ...streamerActs, action: "vip", vip: viewerval } }],
    },
    {
      name: "removing a VIP",
      method: "DELETE",
      path: "/channels/vips?broadcaster_id=1000&user_id=2002",
      expected: [
        {
          type: "channel.moderate",
          event: { action: "unvip", unvip: { user_id: "2002", user_login: "vipvictor", user_name: "VipVictor" } },
        },
      ],
    },
    {
      name: "turning Shield Mode on",
      method: "PUT",
      path: `${moderation}/shield_mode?${asStreamer}`,
      body: { is_active: true },
      expected: [
        {
          type: "channel.shield_mode.begin",
          event: { ...streamerActs, broadcaster_user_login: "streamer", started_at: new Date(START).toISOString() },
        },
      ],
    },
    {
      name: "turning Shield Mode off",
      setup: (world: FakeWorld) => {
        world.shieldMode["1000"] = { is_active: true, moderator_id: "2001", last_activated_at: later(-60) };
      },
      method: "PUT",
      path: `${moderation}/shield_mode?${asStreamer}`,
      body: { is_active: false },
      expected: [{ type: "channel.shield_mode.end", event: { ...streamerActs, ended_at: new Date(START).toISOString() } }],
    },
    {
      name: "adding a blocked term",
      method: "POST",
      path: `${moderation}/blocked_terms?${asStreamer}`,
      body: { text: "spoiler*" },
      expected: [
        {
          type: "channel.moderate",
          event: {
            ...streamerActs,
            action: "add_blocked_term",
            automod_terms: { action: "add", list: "blocked", terms: ["spoiler*"], from_automod: false },
          },
        },
      ],
    },
    {
      name: "removing a blocked term",
      setup: (world: FakeWorld) => {
        world.blockedTerms["1000"] = [
          {
            id: "term-1",
            broadcaster_id: "1000",
            moderator_id: "1000",
            text: "spoiler*",
            created_at: later(-60),
            updated_at: later(-60),
            expires_at: null,
          },
        ];
      },
      method: "DELETE",
      path: `${moderation}/blocked_terms?${asStreamer}&id=term-1`,
      expected: [
        {
          type: "channel.moderate",
          event: {
            action: "remove_blocked_term",
            automod_terms: { action: "remove", list: "blocked", terms: ["spoiler*"], from_automod: false },
          },
        },
      ],
    },
  ])("$name", async ({ setup, method, path, body, expected }) => {
    setup?.(twitch.world);
    const listener = await streamerListener();

    const response = await helix(path, { method, ...(body ? { body: JSON.stringify(body) } : {}) });
    expect(response.status).toBeLessThan(300);

    const received = await settled(listener, expected.length);
    expect(received.map((notification) => notification.type)).toEqual(expected.map((entry) => entry.type));
    expect(received).toMatchObject(expected);
  });

  test("a write that changes nothing tells nobody", async () => {
    twitch.world.shieldMode["1000"] = { is_active: true, moderator_id: "1000", last_activated_at: later(-60) };
    twitch.world.blockedTerms["1000"] = [
      {
        id: "term-1",
        broadcaster_id: "1000",
        moderator_id: "1000",
        text: "spoiler",
        created_at: later(-60),
        updated_at: later(-60),
        expires_at: null,
      },
    ];
    const listener = await streamerListener();

    for (const [method, path, body] of [
      ["PUT", `${moderation}/shield_mode?${asStreamer}`, { is_active: true }],
      ["POST", `${moderation}/blocked_terms?${asStreamer}`, { text: "SPOILER" }],
      ["DELETE", `${moderation}/blocked_terms?${asStreamer}&id=no-such-term`, null],
      ["PATCH", `/chat/settings?${asStreamer}`, { emote_mode: false }],
    ] as const) {
      const response = await helix(path, { method, ...(body ? { body: JSON.stringify(body) } : {}) });
      expect(response.status).toBeLessThan(300);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(listener.notifications).toEqual([]);
  });

  test("a moderator's timeout names the moderator to the moderator's and the streamer's sessions", async () => {
    const streamer = await streamerListener();
    const moderator = await openSession();
    const condition = { broadcaster_user_id: "1000", moderator_user_id: "2001" };
    expect((await subscribe(moderator.sessionId, "channel.moderate", "2", condition, MOD_TOKEN)).status).toBe(202);

    await helix(`${moderation}/bans?broadcaster_id=1000&moderator_id=2001`, {
      method: "POST",
      token: MOD_TOKEN,
      body: JSON.stringify({ data: { user_id: "2004", duration: 60, reason: "" } }),
    });

    const modActs = { moderator_user_id: "2001", moderator_user_login: "modmaria", moderator_user_name: "ModMaria" };
    const [told] = await settled(moderator, 1);
    expect(told).toEqual({
      type: "channel.moderate",
      version: "2",
      event: expect.objectContaining({ ...modActs, source_broadcaster_user_id: null, action: "timeout" }),
    });
    // Every action member but the one in use is there, and null.
    const members = Object.entries(told!.event).filter(
      ([name]) => !/^(broadcaster|moderator|source_broadcaster)_user_|^action$/.test(name),
    );
    expect(members.filter(([, value]) => value !== null).map(([name]) => name)).toEqual(["timeout"]);
    expect(members).toHaveLength(21);

    expect((await settled(streamer, 2)).map((notification) => [notification.type, notification.event.moderator_user_login])).toEqual([
      ["channel.ban", "modmaria"],
      ["channel.moderate", "modmaria"],
    ]);
  });

  test("a filed unban request is told when pending; with notifyWrites off nothing is", async () => {
    const listener = await streamerListener();
    const filed = twitch.addUnbanRequest({ broadcasterId: "1000", userId: "2003", text: "I am sorry" });
    twitch.addUnbanRequest({ broadcasterId: "1000", userId: "2004", status: "denied" });
    const [told] = await settled(listener, 1);
    expect(told).toEqual({
      type: "channel.unban_request.create",
      version: "1",
      event: {
        id: filed.id,
        broadcaster_user_id: "1000",
        broadcaster_user_login: "streamer",
        broadcaster_user_name: "Streamer",
        ...viewerval,
        text: "I am sorry",
        created_at: later(0),
      },
    });

    twitch.world.options.notifyWrites = false;
    twitch.addUnbanRequest({ broadcasterId: "1000", userId: "2004" });
    await helix(`${moderation}/bans?${asStreamer}`, { method: "POST", body: JSON.stringify({ data: { user_id: "2004" } }) });
    await helix(`${moderation}/shield_mode?${asStreamer}`, { method: "PUT", body: JSON.stringify({ is_active: true }) });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(listener.notifications).toHaveLength(1);
    expect(twitch.world.bans["1000"]).toHaveLength(1);
  });
});

describe("events built by hand for an action taken elsewhere", () => {
  test.each<{ action: string; userId: string | null; details: Record<string, unknown>; member: string | null }>([
    {
      action: "add_permitted_term",
      userId: null,
      details: { action: "add", list: "permitted", terms: ["gg"], from_automod: true },
      member: "automod_terms",
    },
    { action: "deny_unban_request", userId: "2003", details: { is_approved: false, moderator_message: "no" }, member: "unban_request" },
    { action: "raid", userId: "3001", details: { viewer_count: 12 }, member: "raid" },
    { action: "emoteonlyoff", userId: null, details: {}, member: null },
  ])("channel.moderate $action keeps its details in $member", ({ action, userId, details, member }) => {
    const event = twitch.events.moderate({ moderatorId: "2001", action, userId, details });
    const filled = Object.entries(event).filter(([, value]) => value !== null && typeof value === "object");
    expect(filled.map(([name]) => name)).toEqual(member ? [member] : []);
    if (member) expect(event[member]).toEqual(userId ? expect.objectContaining({ user_id: userId, ...details }) : details);
  });

  test("Shield Mode and unban request events reach the sessions subscribed to them", async () => {
    const listener = await streamerListener();
    const events = [
      ["channel.shield_mode.begin", twitch.events.shieldModeBegin({ moderatorId: "2001", startedAt: "2026-12-18T11:00:00Z" })],
      ["channel.shield_mode.end", twitch.events.shieldModeEnd({ moderatorId: "2001" })],
      ["channel.unban_request.create", twitch.events.unbanRequestCreate({ userId: "2004", text: "please", id: "req-9" })],
      [
        "channel.unban_request.resolve",
        twitch.events.unbanRequestResolve({ moderatorId: "2001", userId: "2004", id: "req-9", status: "denied" }),
      ],
    ] as const;
    for (const [type, event] of events) expect(twitch.eventSub.sendNotification(type, event)).toBe(1);

    const received = await settled(listener, 4);
    expect(received).toMatchObject([
      { type: "channel.shield_mode.begin", event: { moderator_user_login: "modmaria", started_at: "2026-12-18T11:00:00Z" } },
      { type: "channel.shield_mode.end", event: { moderator_user_name: "ModMaria", ended_at: new Date(START).toISOString() } },
      { type: "channel.unban_request.create", event: { id: "req-9", user_login: "newbie_nick", text: "please" } },
      { type: "channel.unban_request.resolve", event: { id: "req-9", moderator_user_id: "2001", user_id: "2004", status: "denied" } },
    ]);
  });
});

describe("moderation subscription checks", () => {
  const own = { broadcaster_user_id: "1000", moderator_user_id: "1000" };
  const asModerator = { broadcaster_user_id: "1000", moderator_user_id: "2001" };

  test.each([
    { title: "channel.moderate v2 with the dashboard's scopes", type: "channel.moderate", version: "2", condition: own, status: 202 },
    {
      title: "channel.moderate v2 without either warning scope",
      type: "channel.moderate",
      version: "2",
      condition: own,
      without: ["moderator:manage:warnings"],
      status: 403,
    },
    {
      title: "channel.moderate v1 without either warning scope",
      type: "channel.moderate",
      version: "1",
      condition: own,
      without: ["moderator:manage:warnings"],
      status: 202,
    },
    {
      title: "channel.moderate v2 with only the managing blocked-term scope",
      type: "channel.moderate",
      version: "2",
      condition: own,
      without: ["moderator:read:blocked_terms"],
      status: 202,
    },
    {
      title: "channel.moderate v2 without either blocked-term scope",
      type: "channel.moderate",
      version: "2",
      condition: own,
      without: ["moderator:read:blocked_terms", "moderator:manage:blocked_terms"],
      status: 403,
    },
    {
      title: "channel.moderate without the moderator",
      type: "channel.moderate",
      version: "2",
      condition: { broadcaster_user_id: "1000" },
      status: 400,
    },
    {
      title: "channel.unban_request.create with only the reading scope",
      type: "channel.unban_request.create",
      version: "1",
      condition: own,
      without: ["moderator:manage:unban_requests"],
      status: 202,
    },
    {
      title: "channel.unban_request.resolve without either unban request scope",
      type: "channel.unban_request.resolve",
      version: "1",
      condition: own,
      without: ["moderator:read:unban_requests", "moderator:manage:unban_requests"],
      status: 403,
    },
    { title: "channel.unban_request.resolve version 2", type: "channel.unban_request.resolve", version: "2", condition: own, status: 400 },
    {
      title: "channel.shield_mode.begin by a moderator",
      type: "channel.shield_mode.begin",
      version: "1",
      condition: asModerator,
      token: MOD_TOKEN,
      status: 202,
    },
    {
      title: "channel.shield_mode.begin naming another moderator than the token's user",
      type: "channel.shield_mode.begin",
      version: "1",
      condition: asModerator,
      status: 403,
    },
    {
      title: "channel.shield_mode.end on a channel the token's user does not moderate",
      type: "channel.shield_mode.end",
      version: "1",
      condition: { broadcaster_user_id: "3001", moderator_user_id: "2001" },
      token: MOD_TOKEN,
      status: 403,
    },
    {
      title: "channel.shield_mode.end without the managing scope, which is the dashboard's only Shield Mode scope",
      type: "channel.shield_mode.end",
      version: "1",
      condition: own,
      without: ["moderator:manage:shield_mode"],
      status: 403,
    },
  ])("$title answers $status", async ({ type, version, condition, without, token, status }) => {
    const listener = await openSession();
    const response = await subscribe(listener.sessionId, type, version, condition, token ?? (without ? tokenWithout(...without) : TOKEN));
    expect(response.status).toBe(status);
    if (status === 403) expect((await response.json()).message).toBe("subscription missing proper authorization");
  });
});

describe("Twitch's own checks of Shield Mode and blocked terms", () => {
  test.each([
    { title: "a term of one character", path: `${moderation}/blocked_terms?${asStreamer}`, method: "POST", body: { text: "a" } },
    {
      title: "a term of 501 characters",
      path: `${moderation}/blocked_terms?${asStreamer}`,
      method: "POST",
      body: { text: "x".repeat(501) },
    },
  ])("$title is refused with Twitch's message", async ({ path, method, body }) => {
    const response = await helix(path, { method, body: JSON.stringify(body) });
    expect([response.status, (await response.json()).message]).toEqual([
      400,
      "The length of the term in the text field is either too short or too long",
    ]);
    expect(twitch.world.blockedTerms["1000"] ?? []).toEqual([]);
  });

  test("Shield Mode takes a boolean", async () => {
    const response = await helix(`${moderation}/shield_mode?${asStreamer}`, { method: "PUT", body: JSON.stringify({ is_active: "yes" }) });
    expect([response.status, (await response.json()).message]).toEqual([400, 'The member "is_active" must be of type boolean, not string']);
    expect(twitch.world.shieldMode).toEqual({});
  });
});
