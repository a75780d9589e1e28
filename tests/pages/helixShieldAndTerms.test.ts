// Shield Mode and blocked terms against the fake Twitch over real HTTP, on a clock the test
// moves: what each call sends as the streamer and as a moderator, what it does to the channel,
// the terms refused before any request, and Twitch's refusals carried with its own message.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { DASHBOARD_SCOPES, startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import {
  addBlockedTerm,
  BLOCKED_TERM_LENGTH,
  getBlockedTerms,
  MISSING_BLOCKED_TERM,
  removeBlockedTerm,
} from "../../pages/twitch/helixBlockedTerms";
import { MISSING_CHANNEL } from "../../pages/twitch/helixErrors";
import { getShieldModeStatus, setShieldMode } from "../../pages/twitch/helixShieldMode";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { CHANNEL, CLIENT_ID, silenceConsole, TOKEN, type FakeTwitch } from "./helixFixtures";

const MODERATOR = "2001";
const MOD_TOKEN = "modmaria-token";
// The reading scopes alone: the blocked-term list, but neither Shield Mode nor any change.
const READ_ONLY_TOKEN = "read-only-token";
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
      token(MOD_TOKEN, MODERATOR, [...DASHBOARD_SCOPES]);
      token(
        READ_ONLY_TOKEN,
        CHANNEL,
        DASHBOARD_SCOPES.filter((scope) => scope !== "moderator:manage:shield_mode" && scope !== "moderator:manage:blocked_terms"),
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
const queryOf = (method: string, path: string) => [...twitch.requests(method, path).at(-1)!.query.entries()];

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

// The streamer acts on their own channel as themselves; a moderator names themselves.
const MODES = [
  { mode: "streamer", token: TOKEN, moderatorId: undefined, actingId: CHANNEL, actingLogin: "streamer", actingName: "Streamer" },
  { mode: "moderator", token: MOD_TOKEN, moderatorId: MODERATOR, actingId: MODERATOR, actingLogin: "modmaria", actingName: "ModMaria" },
];

describe("Shield Mode", () => {
  test.each(MODES)(
    "as the $mode: off at first, on with who and when, off again keeping the last activation",
    async ({ token, moderatorId, actingId, actingLogin, actingName }) => {
      expect(await getShieldModeStatus(CLIENT_ID, token, CHANNEL, moderatorId)).toEqual({
        active: false,
        moderatorId: "",
        moderatorLogin: "",
        moderatorName: "",
        lastActivatedAt: null,
      });
      expect(queryOf("GET", "/moderation/shield_mode")).toEqual([
        ["broadcaster_id", CHANNEL],
        ["moderator_id", actingId],
      ]);

      clock += 60_000;
      const on = {
        active: true,
        moderatorId: actingId,
        moderatorLogin: actingLogin,
        moderatorName: actingName,
        lastActivatedAt: iso(clock),
      };
      expect(await setShieldMode(CLIENT_ID, token, CHANNEL, true, moderatorId)).toEqual(on);
      const [put] = twitch.requests("PUT", "/moderation/shield_mode");
      expect([...put!.query.entries()]).toEqual([
        ["broadcaster_id", CHANNEL],
        ["moderator_id", actingId],
      ]);
      expect(put!.body).toEqual({ is_active: true });
      expect(await getShieldModeStatus(CLIENT_ID, token, CHANNEL, moderatorId)).toEqual(on);

      clock += 60_000;
      expect(await setShieldMode(CLIENT_ID, token, CHANNEL, false, moderatorId)).toEqual({ ...on, active: false });
      expect(twitch.world.shieldMode[CHANNEL]).toMatchObject({ is_active: false, moderator_id: actingId });
    },
  );

  test.each([
    {
      name: "a read with a token holding neither Shield Mode scope",
      call: () => getShieldModeStatus(CLIENT_ID, READ_ONLY_TOKEN, CHANNEL),
      status: 401,
      message: "Missing scope: moderator:read:shield_mode or moderator:manage:shield_mode",
    },
    {
      name: "a change with a token without the managing scope",
      call: () => setShieldMode(CLIENT_ID, READ_ONLY_TOKEN, CHANNEL, true),
      status: 401,
      message: "Missing scope: moderator:manage:shield_mode",
    },
    {
      name: "a change by a moderator of another channel",
      call: () => setShieldMode(CLIENT_ID, MOD_TOKEN, "3001", true, MODERATOR),
      status: 403,
      message: "The user in moderator_id is not one of the broadcaster's moderators",
    },
    {
      name: "a moderator's read given as the broadcaster",
      call: () => getShieldModeStatus(CLIENT_ID, MOD_TOKEN, CHANNEL),
      status: 401,
      message: "The ID in moderator_id must match the user ID in the access token",
    },
  ])("$name carries Twitch's message", async ({ call, status, message }) => {
    expect(await refusal(call())).toMatchObject({ name: "HttpError", status, message });
    expect(twitch.world.shieldMode).toEqual({});
  });

  test.each([
    { name: "getShieldModeStatus", call: () => getShieldModeStatus(CLIENT_ID, TOKEN, "") },
    { name: "setShieldMode", call: () => setShieldMode(CLIENT_ID, "", CHANNEL, true) },
  ])("$name without its identity fails before any request", async ({ call }) => {
    await expect(call()).rejects.toThrow(MISSING_CHANNEL);
    expect(helixRequests()).toEqual([]);
  });
});

describe("blocked terms", () => {
  test.each(MODES)(
    "as the $mode: a term is added once whatever its letter case, listed, and removed",
    async ({ token, moderatorId, actingId }) => {
      const added = await addBlockedTerm(CLIENT_ID, token, CHANNEL, "  Spoiler*  ", moderatorId);
      expect(twitch.requests("POST", "/moderation/blocked_terms")[0]!.body).toEqual({ text: "Spoiler*" });
      expect(queryOf("POST", "/moderation/blocked_terms")).toEqual([
        ["broadcaster_id", CHANNEL],
        ["moderator_id", actingId],
      ]);
      expect(added).toEqual({
        id: expect.any(String),
        text: "Spoiler*",
        moderatorId: actingId,
        createdAt: iso(START),
        updatedAt: iso(START),
        expiresAt: null,
      });

      clock += 5_000;
      expect(await addBlockedTerm(CLIENT_ID, token, CHANNEL, "SPOILER*", moderatorId)).toEqual(added);
      expect(await getBlockedTerms(CLIENT_ID, token, CHANNEL, moderatorId)).toEqual([added]);

      expect(await removeBlockedTerm(CLIENT_ID, token, CHANNEL, added!.id, moderatorId)).toBe(true);
      expect(queryOf("DELETE", "/moderation/blocked_terms")).toEqual([
        ["broadcaster_id", CHANNEL],
        ["moderator_id", actingId],
        ["id", added!.id],
      ]);
      expect(await getBlockedTerms(CLIENT_ID, token, CHANNEL, moderatorId)).toEqual([]);
      // Twitch answers a term already gone with 204 too.
      expect(await removeBlockedTerm(CLIENT_ID, token, CHANNEL, added!.id, moderatorId)).toBe(true);
    },
  );

  test("the list follows every page", async () => {
    const texts = Array.from({ length: 230 }, (_, index) => `term${index}`);
    twitch.world.blockedTerms[CHANNEL] = texts.map((text, index) => ({
      id: `id-${index}`,
      broadcaster_id: CHANNEL,
      moderator_id: CHANNEL,
      text,
      created_at: iso(START),
      updated_at: iso(START),
      expires_at: null,
    }));

    expect((await getBlockedTerms(CLIENT_ID, TOKEN, CHANNEL)).map((term) => term.text)).toEqual(texts);
    expect(twitch.requests("GET", "/moderation/blocked_terms").map((request) => request.query.get("first"))).toEqual(["100", "100", "100"]);
  });

  test.each([
    { name: "two characters", term: "ab", sent: "ab" },
    { name: "two emoji", term: "😀😀", sent: "😀😀" },
    { name: "500 characters", term: "x".repeat(500), sent: "x".repeat(500) },
    { name: "500 emoji", term: "😀".repeat(500), sent: "😀".repeat(500) },
  ])("a term of $name is sent", async ({ term, sent }) => {
    await addBlockedTerm(CLIENT_ID, TOKEN, CHANNEL, term);
    expect(twitch.world.blockedTerms[CHANNEL]!.map((entry) => entry.text)).toEqual([sent]);
  });

  test.each([
    { name: "empty", term: "" },
    { name: "one character between spaces", term: "  a  " },
    { name: "one emoji", term: "😀" },
    { name: "501 characters", term: "x".repeat(501) },
    { name: "501 emoji", term: "😀".repeat(501) },
  ])("a term that is $name is refused before any request", async ({ term }) => {
    await expect(addBlockedTerm(CLIENT_ID, TOKEN, CHANNEL, term)).rejects.toThrow(BLOCKED_TERM_LENGTH);
    expect(helixRequests()).toEqual([]);
  });

  test.each([
    {
      name: "an addition with a token without the managing scope",
      call: () => addBlockedTerm(CLIENT_ID, READ_ONLY_TOKEN, CHANNEL, "spoiler"),
      status: 401,
      message: "Missing scope: moderator:manage:blocked_terms",
    },
    {
      name: "a removal with a token without the managing scope",
      call: () => removeBlockedTerm(CLIENT_ID, READ_ONLY_TOKEN, CHANNEL, "any"),
      status: 401,
      message: "Missing scope: moderator:manage:blocked_terms",
    },
    {
      name: "the list of a channel the moderator does not moderate",
      call: () => getBlockedTerms(CLIENT_ID, MOD_TOKEN, "3001", MODERATOR),
      status: 403,
      message: "The user in moderator_id is not one of the broadcaster's moderators",
    },
    {
      name: "a moderator's addition given as the broadcaster",
      call: () => addBlockedTerm(CLIENT_ID, MOD_TOKEN, CHANNEL, "spoiler"),
      status: 401,
      message: "The ID in moderator_id must match the user ID in the access token",
    },
  ])("$name carries Twitch's message", async ({ call, status, message }) => {
    expect(await refusal(call())).toMatchObject({ name: "HttpError", status, message });
    expect(twitch.world.blockedTerms[CHANNEL] ?? []).toEqual([]);
  });

  test("the reading scope alone lists the terms", async () => {
    await addBlockedTerm(CLIENT_ID, TOKEN, CHANNEL, "spoiler");
    expect((await getBlockedTerms(CLIENT_ID, READ_ONLY_TOKEN, CHANNEL)).map((term) => term.text)).toEqual(["spoiler"]);
  });

  test.each([
    { name: "getBlockedTerms", call: () => getBlockedTerms("", TOKEN, CHANNEL), missing: MISSING_CHANNEL },
    { name: "addBlockedTerm", call: () => addBlockedTerm(CLIENT_ID, TOKEN, "", "spoiler"), missing: MISSING_CHANNEL },
    { name: "removeBlockedTerm", call: () => removeBlockedTerm(CLIENT_ID, TOKEN, CHANNEL, ""), missing: MISSING_BLOCKED_TERM },
  ])("$name without its identity fails before any request", async ({ call, missing }) => {
    await expect(call()).rejects.toThrow(missing);
    expect(helixRequests()).toEqual([]);
  });
});
