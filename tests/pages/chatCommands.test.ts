// Commands typed in the dock's composer, against the fake Twitch over real HTTP: what reaches
// Helix for each command on the user's own channel and on a moderated one, what the status line
// says, the ban's question, Twitch's refusals, and the lines that are mistakes and send nothing.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { COMMANDS_HELP } from "../../pages/chatView/chatCommands";
import { clearChat } from "../../pages/twitch/helixClearChat";
import { findUserByLogin } from "../../pages/twitch/helixUserByLogin";
import { DIALOG_CANCEL_ID, DIALOG_CONFIRM_ID, DIALOG_ID, dialogFieldId } from "../../pages/ui/dialogs";
import { byId } from "./pageFixtures";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

let fixture: DockFixture;
let errors: unknown[][];

beforeEach(() => {
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  await fixture?.close();
});

const MODERATED = "3001";
const input = () => byId<HTMLInputElement>("mirvak-chat-message-input");
const status = () => byId("mirvak-chat-status").textContent;
const helixRequests = () => fixture.twitch.received.filter((request) => request.service === "helix");
const queryOf = (request: { query: URLSearchParams } | undefined) => Object.fromEntries(request?.query ?? []);

// The user's own channel, or a channel they moderate: the requests name the dock's channel and
// the signed-in user as the moderator.
async function dockOn(channel: string = CHANNEL, world?: (twitch: FakeTwitch) => void): Promise<DockFixture> {
  fixture = await startDockFixture({}, (twitch) => {
    twitch.world.moderators[MODERATED] = ["1000"];
    world?.(twitch);
  });
  await fixture.dock.showChannelChat(channel);
  return fixture;
}

function type(text: string): Promise<void> {
  input().value = text;
  return fixture.dock.submitChatMessage();
}

const inAnHour = () => new Date(Date.now() + 3_600_000).toISOString();
const held = (channel: string, endTime: string | null) => (twitch: FakeTwitch) => {
  twitch.world.bans[channel] = [
    { broadcaster_id: channel, moderator_id: "2001", user_id: "2003", created_at: new Date().toISOString(), end_time: endTime, reason: "" },
  ];
};

// Exactly one request besides the user's lookup, naming the dock's channel and the signed-in
// user as the moderator; the composer empties as after a sent message.
function expectOneRequest(
  channel: string,
  [method, path]: readonly [string, string],
  expected: { query?: Record<string, string>; body?: unknown; said: string },
): void {
  expect(status()).toBe(expected.said);
  const sent = fixture.twitch.requests(method, path);
  expect(sent).toHaveLength(1);
  expect(queryOf(sent[0])).toEqual({ broadcaster_id: channel, moderator_id: CHANNEL, ...expected.query });
  expect(sent[0]!.body ?? undefined).toEqual(expected.body);
  // A user is looked up by login before anything is done to them; the channel-wide commands
  // make their one request alone.
  const namesUser = path === "/moderation/bans" || path === "/moderation/warnings";
  const lookups = fixture.twitch.requests("GET", "/users").map(queryOf);
  expect(lookups).toEqual(namesUser ? [{ login: "viewerval" }] : []);
  expect(helixRequests()).toHaveLength(lookups.length + 1);
  expect(input().value).toBe("");
}

const BANS = ["POST", "/moderation/bans"] as const;
const SETTINGS = ["PATCH", "/chat/settings"] as const;
const user = { user_id: "2003" };

describe.each([
  { mode: "on the user's own channel", channel: CHANNEL },
  { mode: "on a moderated channel", channel: MODERATED },
])("each command $mode", ({ channel }) => {
  test.each([
    {
      line: "/timeout @ViewerVal 90s links again",
      request: BANS,
      body: { data: { ...user, duration: 90, reason: "links again" } },
      said: "ViewerVal timed out for 90 seconds.",
    },
    {
      line: "/untimeout @viewerval",
      world: held(channel, inAnHour()),
      request: ["DELETE", "/moderation/bans"] as const,
      query: user,
      said: "ViewerVal is no longer timed out.",
    },
    {
      line: "/unban ViewerVal",
      world: held(channel, null),
      request: ["DELETE", "/moderation/bans"] as const,
      query: user,
      said: "ViewerVal has been unbanned.",
    },
    {
      line: "/warn viewerval no links, please",
      request: ["POST", "/moderation/warnings"] as const,
      body: { data: { ...user, reason: "no links, please" } },
      said: "ViewerVal has been warned.",
    },
    {
      line: "/slow",
      request: SETTINGS,
      body: { slow_mode: true, slow_mode_wait_time: 30 },
      said: "Slow mode on: one message every 30 seconds.",
    },
    { line: "/slowoff", request: SETTINGS, body: { slow_mode: false }, said: "Slow mode off." },
    {
      line: "/followers",
      request: SETTINGS,
      body: { follower_mode: true, follower_mode_duration: 0 },
      said: "Followers-only chat on: any follower may chat.",
    },
    { line: "/followersoff", request: SETTINGS, body: { follower_mode: false }, said: "Followers-only chat off." },
    { line: "/subscribers", request: SETTINGS, body: { subscriber_mode: true }, said: "Subscribers-only chat on." },
    { line: "/subscribersoff", request: SETTINGS, body: { subscriber_mode: false }, said: "Subscribers-only chat off." },
    { line: "/emoteonly", request: SETTINGS, body: { emote_mode: true }, said: "Emote-only chat on." },
    { line: "/emoteonlyoff", request: SETTINGS, body: { emote_mode: false }, said: "Emote-only chat off." },
    { line: "/clear", request: ["DELETE", "/moderation/chat"] as const, said: "Chat cleared." },
    { line: "/shield", request: ["PUT", "/moderation/shield_mode"] as const, body: { is_active: true }, said: "Shield Mode on." },
    { line: "/shieldoff", request: ["PUT", "/moderation/shield_mode"] as const, body: { is_active: false }, said: "Shield Mode off." },
  ])("$line", async ({ line, world, request, ...expected }) => {
    await dockOn(channel, world);
    await type(line);
    expectOneRequest(channel, request, expected);
  });
});

describe("durations, names and defaults", () => {
  test.each([
    { line: "/timeout viewerval", duration: 600, reason: "No reason provided", said: "10 minutes" },
    { line: "/TIMEOUT VIEWERVAL 45 caps", duration: 45, reason: "caps", said: "45 seconds" },
    { line: "/timeout @viewerVAL 10m", duration: 600, reason: "No reason provided", said: "10 minutes" },
    { line: "/timeout viewerval 1h", duration: 3600, reason: "No reason provided", said: "1 hour" },
    { line: "/timeout viewerval 2D", duration: 172800, reason: "No reason provided", said: "2 days" },
    { line: "/timeout viewerval 1w spam  and   more", duration: 604800, reason: "spam and more", said: "1 week" },
    { line: "/timeout viewerval 1209600", duration: 1209600, reason: "No reason provided", said: "2 weeks" },
    // A first word that is not a length starts the reason.
    { line: "/timeout viewerval spamming links", duration: 600, reason: "spamming links", said: "10 minutes" },
  ])("$line", async ({ line, duration, reason, said }) => {
    await dockOn();
    await type(line);
    expectOneRequest(CHANNEL, BANS, { body: { data: { ...user, duration, reason } }, said: `ViewerVal timed out for ${said}.` });
  });

  test.each([
    { line: "/slow 3", body: { slow_mode: true, slow_mode_wait_time: 3 }, said: "Slow mode on: one message every 3 seconds." },
    { line: "/slow 2m", body: { slow_mode: true, slow_mode_wait_time: 120 }, said: "Slow mode on: one message every 2 minutes." },
    {
      line: "/followers 10",
      body: { follower_mode: true, follower_mode_duration: 10 },
      said: "Followers-only chat on: followed for at least 10 minutes.",
    },
    {
      line: "/followers 1w",
      body: { follower_mode: true, follower_mode_duration: 10080 },
      said: "Followers-only chat on: followed for at least 1 week.",
    },
    {
      line: "/followers 90d",
      body: { follower_mode: true, follower_mode_duration: 129600 },
      said: "Followers-only chat on: followed for at least 90 days.",
    },
  ])("$line", async ({ line, body, said }) => {
    await dockOn();
    await type(line);
    expectOneRequest(CHANNEL, SETTINGS, { body, said });
    expect(fixture.twitch.world.chatSettings[CHANNEL]).toMatchObject(body);
  });
});

describe("the ban asks first", () => {
  const question = () => document.getElementById(DIALOG_ID);
  const reasonField = () => byId<HTMLInputElement>(dialogFieldId("reason"));

  test.each([
    {
      title: "on the user's own channel, with the command's reason",
      channel: CHANNEL,
      line: "/ban @ViewerVal spam bot",
      shown: "spam bot",
      sent: "spam bot",
    },
    {
      title: "on a moderated channel, with a reason typed in the question",
      channel: MODERATED,
      line: "/ban viewerval",
      shown: "",
      typed: " ads ",
      sent: "ads",
    },
    { title: "without any reason", channel: CHANNEL, line: "/Ban VIEWERVAL", shown: "", sent: "No reason provided" },
  ])("$title", async ({ channel, line, shown, typed, sent }) => {
    await dockOn(channel);
    const done = type(line);
    await until(() => question() !== null, "the ban question");
    expect(byId(DIALOG_ID).querySelector("h2")?.textContent).toBe("Ban ViewerVal");
    expect(reasonField().value).toBe(shown);
    // A stray Enter bans no one: the focus is on Cancel.
    expect(document.activeElement?.id).toBe(DIALOG_CANCEL_ID);
    expect(fixture.twitch.requests("POST", "/moderation/bans")).toEqual([]);
    if (typed !== undefined) reasonField().value = typed;
    byId(DIALOG_CONFIRM_ID).click();
    await done;
    const [request] = fixture.twitch.requests("POST", "/moderation/bans");
    expect(queryOf(request)).toEqual({ broadcaster_id: channel, moderator_id: CHANNEL });
    expect(request!.body).toEqual({ data: { user_id: "2003", reason: sent } });
    expect(fixture.twitch.world.bans[channel]?.map((ban) => [ban.user_id, ban.end_time])).toEqual([["2003", null]]);
    expect(status()).toBe("ViewerVal has been banned.");
    expect(input().value).toBe("");
  });

  test("a cancelled ban sends nothing and keeps the line", async () => {
    await dockOn();
    const done = type("/ban viewerval spam bot");
    await until(() => question() !== null, "the ban question");
    byId(DIALOG_CANCEL_ID).click();
    await done;
    expect(fixture.twitch.requests("POST", "/moderation/bans")).toEqual([]);
    expect(status()).toBe("");
    expect(input().value).toBe("/ban viewerval spam bot");
  });

  test("a name no account has is said before anything is asked", async () => {
    await dockOn();
    await type("/ban @Ghost_User");
    expect(question()).toBeNull();
    expect(status()).toBe("There is no Twitch user named ghost_user.");
    expect(fixture.twitch.requests("POST", "/moderation/bans")).toEqual([]);
  });
});

describe("a refusal shows Twitch's message and keeps the line", () => {
  test.each([
    {
      line: "/timeout viewerval 10m",
      fail: { method: "POST", path: "/helix/moderation/bans", status: 403, message: "You may not ban this user." },
      said: "Timeout failed: You may not ban this user.",
    },
    // Nobody is banned: the fake answers as Twitch does.
    { line: "/unban viewerval", said: "Unban failed: The user specified in the user_id field is not banned" },
    { line: "/untimeout viewerval", said: "Untimeout failed: The user specified in the user_id field is not banned" },
    {
      line: "/warn viewerval calm down",
      fail: { method: "POST", path: "/helix/moderation/warnings", status: 403, message: "The user may not be warned." },
      said: "Warn failed: The user may not be warned.",
    },
    {
      line: "/slow 10",
      fail: { method: "PATCH", path: "/helix/chat/settings", status: 403, message: "The user is not one of the broadcaster's moderators." },
      said: "Slow mode failed: The user is not one of the broadcaster's moderators.",
    },
    {
      line: "/followers 1d",
      fail: { method: "PATCH", path: "/helix/chat/settings", status: 400, message: "The chat settings could not be changed." },
      said: "Followers-only chat failed: The chat settings could not be changed.",
    },
    {
      line: "/clear",
      fail: { method: "DELETE", path: "/helix/moderation/chat", status: 403, message: "You may not delete messages." },
      said: "Clear failed: You may not delete messages.",
    },
    {
      line: "/shield",
      fail: { method: "PUT", path: "/helix/moderation/shield_mode", status: 403, message: "Missing scope: moderator:manage:shield_mode" },
      said: "Shield Mode failed: Missing scope: moderator:manage:shield_mode",
    },
    {
      line: "/timeout viewerval",
      fail: { method: "GET", path: "/helix/users", status: 400, message: "Invalid login names, emails or IDs in request" },
      said: "Timeout failed: Invalid login names, emails or IDs in request",
    },
    { line: "/timeout nobody_here 5m", said: "There is no Twitch user named nobody_here." },
  ])("$line", async ({ line, fail, said }) => {
    await dockOn();
    if (fail) fixture.twitch.failNext(fail);
    await type(line);
    expect(status()).toBe(said);
    expect(input().value).toBe(line);
    expect(document.querySelector<HTMLButtonElement>('#mirvak-chat-composer button[type="submit"]')?.disabled).toBe(false);
    expect(fixture.twitch.world.bans[CHANNEL] ?? []).toEqual([]);
  });

  test("a command refused on a channel the user does not moderate says so and changes nothing there", async () => {
    await dockOn(MODERATED, (twitch) => {
      twitch.world.moderators[MODERATED] = [];
    });
    await type("/emoteonly");
    expect(status()).toMatch(/^Emote-only chat failed: ./);
    expect(fixture.twitch.world.chatSettings[MODERATED]?.emote_mode ?? false).toBe(false);
    expect(errors.some(([tag]) => tag === "[ChatDock] Emote-only chat failed:")).toBe(true);
  });
});

describe("lines that start with /", () => {
  test.each([
    { line: "/fo", said: "Unknown command /fo. Type /help for the commands." },
    { line: "/", said: "Unknown command /. Type /help for the commands." },
    { line: "/timeout", said: "Write it as /timeout user [duration] [reason]." },
    { line: "/timeout @", said: "Write it as /timeout user [duration] [reason]." },
    { line: "/timeout viewerval 10x", said: "Write the duration as seconds or with a unit: 90s, 10m, 1h, 2d, 1w." },
    { line: "/timeout viewerval 0", said: "A timeout lasts from 1 second to 2 weeks." },
    { line: "/timeout viewerval 3w", said: "A timeout lasts from 1 second to 2 weeks." },
    { line: "/timeout viewer-val", said: "There is no Twitch user named viewer-val." },
    { line: "/untimeout", said: "Write it as /untimeout user." },
    { line: "/unban viewerval please", said: "Write it as /unban user." },
    { line: "/ban", said: "Write it as /ban user [reason]." },
    { line: "/warn viewerval", said: "Write it as /warn user reason." },
    { line: "/slow 2", said: "Slow mode waits from 3 seconds to 2 minutes between messages." },
    { line: "/slow 3m", said: "Slow mode waits from 3 seconds to 2 minutes between messages." },
    { line: "/slow fast", said: "Write it as /slow [seconds]." },
    { line: "/followers 90s", said: "Write the follow age as minutes or with a unit: 10m, 1h, 2d, 1w." },
    { line: "/followers 13w", said: "Followers-only chat asks a follow age of at most 90 days." },
    { line: "/slowoff 5", said: "Write it as /slowoff." },
    { line: "/clear everything", said: "Write it as /clear." },
    { line: "/me", said: "Write it as /me text." },
  ])("$line is a mistake: it says how to write it and sends nothing", async ({ line, said }) => {
    await dockOn();
    await type(line);
    expect(status()).toBe(said);
    expect(input().value).toBe(line);
    expect(helixRequests()).toEqual([]);
  });

  test.each([
    { line: "//slow is fine", message: "/slow is fine" },
    { line: "/me waves at chat", message: "/me waves at chat" },
    { line: "/ME waves", message: "/ME waves" },
  ])("$line is sent as the message $message", async ({ line, message }) => {
    await dockOn();
    await type(line);
    expect(fixture.twitch.requests("POST", "/chat/messages").map((request) => request.body)).toEqual([
      { broadcaster_id: CHANNEL, sender_id: CHANNEL, message },
    ]);
    expect(helixRequests()).toHaveLength(1);
    expect(input().value).toBe("");
  });

  test("/help lists every command in the status line and asks Twitch nothing", async () => {
    await dockOn();
    await type("/help");
    expect(status()).toBe(COMMANDS_HELP);
    for (const usage of ["/timeout user [duration] [reason]", "/warn user reason", "/followers [duration]", "/shieldoff", "/me text"]) {
      expect(COMMANDS_HELP).toContain(usage);
    }
    expect(helixRequests()).toEqual([]);
    expect(input().value).toBe("");
  });

  test("after a mistake the next line clears the old text", async () => {
    await dockOn();
    await type("/fo");
    await type("/slowoff");
    expect(status()).toBe("Slow mode off.");
  });
});

describe("the Helix lookups behind the commands", () => {
  test.each([
    { login: "ViewerVal", user: { id: "2003", login: "viewerval", displayName: "ViewerVal" } },
    { login: " newbie_nick ", user: { id: "2004", login: "newbie_nick", displayName: "Newbie_Nick" } },
    { login: "nobody_here", user: null },
    { login: "", user: null },
  ])("a user by login '$login'", async ({ login, user }) => {
    await dockOn();
    const { clientId, accessToken } = fixture.credentials;
    expect(await findUserByLogin(clientId, accessToken, login)).toEqual(user);
    expect(fixture.twitch.requests("GET", "/users")).toHaveLength(login.trim() ? 1 : 0);
  });

  test("a refused lookup throws Twitch's message instead of answering none", async () => {
    await dockOn();
    fixture.twitch.failNext({ method: "GET", path: "/helix/users", status: 400, message: "Invalid login names, emails or IDs in request" });
    const { clientId, accessToken } = fixture.credentials;
    await expect(findUserByLogin(clientId, accessToken, "viewerval")).rejects.toMatchObject({
      name: "HttpError",
      status: 400,
      message: "Invalid login names, emails or IDs in request",
    });
  });

  test("clearing the chat deletes without a message id, and a missing identity sends nothing", async () => {
    await dockOn();
    const { clientId, accessToken } = fixture.credentials;
    await clearChat(clientId, accessToken, CHANNEL);
    expect(fixture.twitch.world.deletedMessages).toEqual([{ broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: null }]);
    await expect(clearChat(clientId, "", CHANNEL)).rejects.toThrow("Missing Twitch channel identity.");
    expect(fixture.twitch.requests("DELETE", "/moderation/chat")).toHaveLength(1);
  });
});
