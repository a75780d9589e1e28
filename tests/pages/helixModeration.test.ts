// Timeouts, bans, unbans, the banned list and unban requests against the fake Twitch over real
// HTTP, on a clock the test moves: what each call sends, what it does to the channel, the
// limits refused before any request, and Twitch's refusals carried with its own message.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { DASHBOARD_SCOPES, startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import {
  banUser,
  DEFAULT_BAN_REASON,
  getBannedUsers,
  getUnbanRequests,
  REASON_TOO_LONG,
  resolveUnbanRequest,
  RESOLUTION_TOO_LONG,
  TIMEOUT_OUT_OF_RANGE,
  timeoutUser,
  unbanUser,
  type UnbanRequestStatus,
} from "../../pages/twitch/helixBans";
import { MISSING_CHANNEL, MISSING_CHANNEL_OR_USER } from "../../pages/twitch/helixErrors";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { CHANNEL, CLIENT_ID, silenceConsole, TOKEN, type FakeTwitch } from "./helixFixtures";

const MODERATOR = "2001";
const MOD_TOKEN = "modmaria-token";
const NO_BAN_SCOPE_TOKEN = "no-ban-scope-token";
// A token that resolves unban requests, and one that may only read them.
const UNBAN_TOKEN = "unban-manager-token";
const UNBAN_READER_TOKEN = "unban-reader-token";
const START = Date.parse("2026-12-18T12:00:00Z");

let twitch: FakeTwitch;
let clock: number;

beforeEach(async () => {
  clock = START;
  twitch = await startFakeTwitch({
    now: () => clock,
    world: (world) => {
      const token = (accessToken: string, userId: string, scopes: string[]) =>
        world.tokens.push({ accessToken, refreshToken: null, clientId: CLIENT_ID, userId, scopes, expiresAt: null });
      token(MOD_TOKEN, MODERATOR, [...DASHBOARD_SCOPES, "moderator:manage:unban_requests"]);
      token(
        NO_BAN_SCOPE_TOKEN,
        CHANNEL,
        DASHBOARD_SCOPES.filter((scope) => scope !== "moderator:manage:banned_users"),
      );
      token(UNBAN_TOKEN, CHANNEL, [...DASHBOARD_SCOPES, "moderator:manage:unban_requests"]);
      token(
        UNBAN_READER_TOKEN,
        CHANNEL,
        DASHBOARD_SCOPES.filter((scope) => scope !== "moderator:manage:unban_requests"),
      );
    },
  });
  installHelixTransport({ helixUrl: twitch.helixUrl, identityUrl: twitch.identityUrl });
});

afterEach(async () => {
  installHelixTransport(null);
  await twitch.close();
});

const helixRequests = () => twitch.received.filter((request) => request.service === "helix");
const iso = (ms: number) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
const bannedIds = async (token = TOKEN) => (await getBannedUsers(CLIENT_ID, token, CHANNEL)).map((entry) => entry.userId);

// A 401 makes the client try to renew the token, which has no host to ask here; the console
// line that writes is expected.
async function refusal(call: Promise<unknown>): Promise<{ name: string; status?: number; message: string }> {
  silenceConsole();
  const error = await call.then(
    () => null,
    (failure: unknown) => failure as { name: string; status?: number; message: string },
  );
  if (!error) throw new Error("the call succeeded");
  return error;
}

describe("timeouts", () => {
  test.each([1, 600, 1_209_600])("a timeout of %i seconds is sent and ends that long after now", async (seconds) => {
    const answer = (await timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", seconds, "cool down")) as { data: unknown[] };

    const [request] = twitch.requests("POST", "/moderation/bans");
    expect([...request!.query.entries()]).toEqual([
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ]);
    expect(request!.body).toEqual({ data: { user_id: "2003", duration: seconds, reason: "cool down" } });
    expect(answer.data[0]).toMatchObject({ user_id: "2003", end_time: iso(START + seconds * 1000) });
    expect(await getBannedUsers(CLIENT_ID, TOKEN, CHANNEL)).toEqual([
      {
        userId: "2003",
        userLogin: "viewerval",
        userName: "ViewerVal",
        expiresAt: iso(START + seconds * 1000),
        createdAt: iso(START),
        reason: "cool down",
        moderatorId: CHANNEL,
        moderatorLogin: "streamer",
        moderatorName: "Streamer",
      },
    ]);
  });

  test.each([0, -5, 1.5, 1_209_601, Number.NaN])("a timeout of %s seconds is refused before any request", async (seconds) => {
    await expect(timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", seconds)).rejects.toThrow(TIMEOUT_OUT_OF_RANGE);
    expect(helixRequests()).toEqual([]);
  });

  test("a timeout ends on the fake's clock: the user leaves the list and can no longer be unbanned", async () => {
    await timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 60);
    clock += 59_000;
    expect(await bannedIds()).toEqual(["2003"]);

    clock += 1_000;
    expect(await bannedIds()).toEqual([]);
    expect(await refusal(unbanUser(CLIENT_ID, TOKEN, CHANNEL, "2003"))).toMatchObject({
      name: "HttpError",
      status: 400,
      message: "The user specified in the user_id field is not banned",
    });
  });

  test("a new timeout replaces a running one, a ban makes it permanent, and a permanent ban stands", async () => {
    await timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 600);
    clock += 10_000;
    await timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 60, "shorter");
    let listed = await getBannedUsers(CLIENT_ID, TOKEN, CHANNEL);
    expect(listed).toHaveLength(1);
    expect(listed[0]).toMatchObject({ expiresAt: iso(clock + 60_000), reason: "shorter" });

    await banUser(CLIENT_ID, TOKEN, CHANNEL, "2003", "for good");
    clock += 3_600_000;
    listed = await getBannedUsers(CLIENT_ID, TOKEN, CHANNEL);
    expect(listed).toHaveLength(1);
    expect(listed[0]).toMatchObject({ expiresAt: null, reason: "for good" });

    for (const again of [banUser(CLIENT_ID, TOKEN, CHANNEL, "2003"), timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 60)]) {
      expect(await refusal(again)).toMatchObject({ status: 400, message: "The user specified in the user_id field is already banned" });
    }
  });

  test("an unban lifts a running timeout with 204", async () => {
    await timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 600);
    expect(await unbanUser(CLIENT_ID, TOKEN, CHANNEL, "2003")).toBe(true);
    const [request] = twitch.requests("DELETE", "/moderation/bans");
    expect([...request!.query.entries()]).toEqual([
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
      ["user_id", "2003"],
    ]);
    expect(await bannedIds()).toEqual([]);
  });
});

describe("reasons", () => {
  const ban = (reason?: string) => banUser(CLIENT_ID, TOKEN, CHANNEL, "2003", reason);
  const timeout = (reason?: string) => timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "2003", 600, reason);

  test.each([
    { name: "ban", call: ban, reason: undefined, sent: DEFAULT_BAN_REASON },
    { name: "ban", call: ban, reason: "spam links", sent: "spam links" },
    { name: "ban", call: ban, reason: "x".repeat(500), sent: "x".repeat(500) },
    { name: "timeout", call: timeout, reason: undefined, sent: DEFAULT_BAN_REASON },
    { name: "timeout", call: timeout, reason: "calm down", sent: "calm down" },
    { name: "timeout", call: timeout, reason: "😀".repeat(200), sent: "😀".repeat(200) },
  ])("a $name with reason $reason sends $sent", async ({ call, reason, sent }) => {
    await call(reason);
    expect(twitch.world.bans[CHANNEL]).toEqual([expect.objectContaining({ user_id: "2003", reason: sent })]);
  });

  test.each([
    { name: "ban", call: ban },
    { name: "timeout", call: timeout },
  ])("a $name reason of 501 characters is refused before any request", async ({ call }) => {
    await expect(call("x".repeat(501))).rejects.toThrow(REASON_TOO_LONG);
    expect(helixRequests()).toEqual([]);
  });
});

describe("refusals", () => {
  test.each([
    {
      name: "an unban of a user who is not banned",
      call: () => unbanUser(CLIENT_ID, TOKEN, CHANNEL, "2003"),
      status: 400,
      message: "The user specified in the user_id field is not banned",
    },
    {
      name: "banning the broadcaster",
      call: () => banUser(CLIENT_ID, TOKEN, CHANNEL, CHANNEL),
      status: 400,
      message: "The user specified in the user_id field may not be banned",
    },
    {
      name: "a timeout with a token without the ban scope",
      call: () => timeoutUser(CLIENT_ID, NO_BAN_SCOPE_TOKEN, CHANNEL, "2003", 60),
      status: 401,
      message: "Missing scope: moderator:manage:banned_users",
    },
    {
      name: "a timeout by a moderator of another channel",
      call: () => timeoutUser(CLIENT_ID, MOD_TOKEN, "3001", "2003", 60, undefined, MODERATOR),
      status: 403,
      message: "The user in moderator_id is not one of the broadcaster's moderators",
    },
    {
      name: "a moderator's unban given as the broadcaster",
      call: () => unbanUser(CLIENT_ID, MOD_TOKEN, CHANNEL, "2003"),
      status: 401,
      message: "The ID in moderator_id must match the user ID in the access token",
    },
    {
      name: "the banned list of a channel the token's user does not moderate",
      call: () => getBannedUsers(CLIENT_ID, MOD_TOKEN, "3001"),
      status: 401,
      message: "The ID in broadcaster_id must match the user ID in the access token",
    },
  ])("$name carries Twitch's message", async ({ call, status, message }) => {
    expect(await refusal(call())).toMatchObject({ name: "HttpError", status, message });
  });

  test.each([
    { name: "timeoutUser", call: () => timeoutUser(CLIENT_ID, TOKEN, CHANNEL, "", 60), missing: MISSING_CHANNEL_OR_USER },
    { name: "banUser", call: () => banUser(CLIENT_ID, TOKEN, "", "2003"), missing: MISSING_CHANNEL_OR_USER },
    { name: "unbanUser", call: () => unbanUser(CLIENT_ID, "", CHANNEL, "2003"), missing: MISSING_CHANNEL_OR_USER },
    { name: "getBannedUsers", call: () => getBannedUsers("", TOKEN, CHANNEL), missing: MISSING_CHANNEL },
    { name: "getUnbanRequests", call: () => getUnbanRequests(CLIENT_ID, TOKEN, CHANNEL, "pending", ""), missing: MISSING_CHANNEL_OR_USER },
    {
      name: "resolveUnbanRequest",
      call: () => resolveUnbanRequest(CLIENT_ID, TOKEN, CHANNEL, "", "approved"),
      missing: MISSING_CHANNEL_OR_USER,
    },
  ])("$name without its identity fails before any request", async ({ call, missing }) => {
    await expect(call()).rejects.toThrow(missing);
    expect(helixRequests()).toEqual([]);
  });
});

describe("moderator mode", () => {
  test("a moderator times out, lists and unbans as themselves on the moderated channel", async () => {
    await timeoutUser(CLIENT_ID, MOD_TOKEN, CHANNEL, "2003", 600, "chill", MODERATOR);
    expect(twitch.requests("POST", "/moderation/bans")[0]!.query.get("moderator_id")).toBe(MODERATOR);

    const [entry] = await getBannedUsers(CLIENT_ID, MOD_TOKEN, CHANNEL);
    expect(entry).toMatchObject({ userId: "2003", moderatorId: MODERATOR, moderatorLogin: "modmaria", moderatorName: "ModMaria" });

    await unbanUser(CLIENT_ID, MOD_TOKEN, CHANNEL, "2003", MODERATOR);
    expect(twitch.requests("DELETE", "/moderation/bans")[0]!.query.get("moderator_id")).toBe(MODERATOR);
    expect(await bannedIds(MOD_TOKEN)).toEqual([]);
  });
});

describe("banned list", () => {
  test("follows every page, newest ban first, and narrows to the users asked for", async () => {
    const ids = Array.from({ length: 230 }, (_, index) => String(5000 + index));
    for (const [index, id] of ids.entries()) {
      twitch.addUser({ id, login: `banned_${id}` });
      twitch.world.bans[CHANNEL] ??= [];
      twitch.world.bans[CHANNEL].push({
        broadcaster_id: CHANNEL,
        moderator_id: CHANNEL,
        user_id: id,
        created_at: iso(START - (ids.length - index) * 1000),
        end_time: null,
        reason: "",
      });
    }

    expect(await bannedIds()).toEqual([...ids].reverse());
    const pages = twitch.requests("GET", "/moderation/banned");
    expect(pages.map((request) => [request.query.get("first"), Boolean(request.query.get("after"))])).toEqual([
      ["100", false],
      ["100", true],
      ["100", true],
    ]);

    const some = await getBannedUsers(CLIENT_ID, TOKEN, CHANNEL, ["5003", "5100", "2003"]);
    expect(some.map((entry) => entry.userId)).toEqual(["5100", "5003"]);
    expect(twitch.requests("GET", "/moderation/banned").at(-1)!.query.getAll("user_id")).toEqual(["5003", "5100", "2003"]);
  });
});

describe("unban requests", () => {
  function fileRequest(userId: string, status: UnbanRequestStatus = "pending") {
    twitch.world.bans[CHANNEL] ??= [];
    twitch.world.bans[CHANNEL].push({
      broadcaster_id: CHANNEL,
      moderator_id: CHANNEL,
      user_id: userId,
      created_at: iso(START),
      end_time: null,
      reason: "",
    });
    return twitch.addUnbanRequest({ broadcasterId: CHANNEL, userId, text: `please unban ${userId}`, status });
  }

  test("are listed by status across pages, typed", async () => {
    const pending = Array.from({ length: 105 }, (_, index) => {
      const id = String(6000 + index);
      twitch.addUser({ id, login: `asker_${id}` });
      return fileRequest(id).id;
    });
    fileRequest("2003", "denied");
    fileRequest("2004", "approved");

    const listed = await getUnbanRequests(CLIENT_ID, TOKEN, CHANNEL, "pending");
    expect(listed.map((entry) => entry.id)).toEqual(pending);
    expect(listed[0]).toEqual({
      id: pending[0],
      broadcasterId: CHANNEL,
      userId: "6000",
      userLogin: "asker_6000",
      userName: "asker_6000",
      text: "please unban 6000",
      status: "pending",
      createdAt: iso(START),
      resolvedAt: null,
      resolutionText: null,
      moderatorId: "",
      moderatorLogin: "",
      moderatorName: "",
    });
    expect(twitch.requests("GET", "/moderation/unban_requests")).toHaveLength(2);

    const byStatus: Array<[UnbanRequestStatus, string[]]> = [
      ["denied", ["2003"]],
      ["approved", ["2004"]],
      ["canceled", []],
    ];
    for (const [status, users] of byStatus) {
      expect((await getUnbanRequests(CLIENT_ID, TOKEN, CHANNEL, status)).map((entry) => entry.userId)).toEqual(users);
    }
  });

  test.each([
    { status: "approved" as const, stillBanned: [] },
    { status: "denied" as const, stillBanned: ["2003"] },
  ])("resolving one $status answers it resolved and leaves banned: $stillBanned", async ({ status, stillBanned }) => {
    const { id } = fileRequest("2003");
    clock += 5_000;

    const resolved = await resolveUnbanRequest(CLIENT_ID, UNBAN_TOKEN, CHANNEL, id, status, "We talked it over & agreed");

    const [request] = twitch.requests("PATCH", "/moderation/unban_requests");
    expect([...request!.query.entries()]).toEqual([
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
      ["unban_request_id", id],
      ["status", status],
      ["resolution_text", "We talked it over & agreed"],
    ]);
    expect(resolved).toMatchObject({
      id,
      status,
      resolvedAt: iso(clock),
      resolutionText: "We talked it over & agreed",
      moderatorLogin: "streamer",
    });
    expect(await bannedIds()).toEqual(stillBanned);
    expect((await getUnbanRequests(CLIENT_ID, TOKEN, CHANNEL, status)).map((entry) => entry.id)).toEqual([id]);
  });

  test("a moderator resolves as themselves; a resolved request is refused a second time", async () => {
    const { id } = fileRequest("2003");
    await resolveUnbanRequest(CLIENT_ID, MOD_TOKEN, CHANNEL, id, "denied", undefined, MODERATOR);
    expect(twitch.world.unbanRequests[CHANNEL]![0]).toMatchObject({ status: "denied", moderator_id: MODERATOR, resolution_text: "" });

    expect(await refusal(resolveUnbanRequest(CLIENT_ID, UNBAN_TOKEN, CHANNEL, id, "approved"))).toMatchObject({
      name: "HttpError",
      status: 400,
      message: "The unban request has already been resolved",
    });
    expect(await bannedIds()).toEqual(["2003"]);
  });

  test.each([
    {
      name: "an unknown request",
      call: () => resolveUnbanRequest(CLIENT_ID, UNBAN_TOKEN, CHANNEL, "no-such-request", "approved"),
      status: 404,
      message: "The unban request specified in unban_request_id was not found",
    },
    {
      name: "a token that may only read unban requests",
      call: () => resolveUnbanRequest(CLIENT_ID, UNBAN_READER_TOKEN, CHANNEL, "any", "approved"),
      status: 401,
      message: "Missing scope: moderator:manage:unban_requests",
    },
    {
      name: "a list read by a moderator of another channel",
      call: () => getUnbanRequests(CLIENT_ID, MOD_TOKEN, "3001", "pending", MODERATOR),
      status: 403,
      message: "The user in moderator_id is not one of the broadcaster's moderators",
    },
  ])("$name is refused with Twitch's message", async ({ call, status, message }) => {
    expect(await refusal(call())).toMatchObject({ name: "HttpError", status, message });
  });

  test("a resolution text of 501 characters is refused before any request", async () => {
    await expect(resolveUnbanRequest(CLIENT_ID, UNBAN_TOKEN, CHANNEL, "any", "denied", "x".repeat(501))).rejects.toThrow(
      RESOLUTION_TOO_LONG,
    );
    expect(helixRequests()).toEqual([]);
  });
});
