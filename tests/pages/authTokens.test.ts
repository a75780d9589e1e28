// The credential and token operations against the fake identity service over real HTTP, with
// the settings in real SQLite and the secrets in the host's credential store.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { startTwitchOAuthFlow } from "../../pages/twitch/authorizationFlow";
import { completeAuthorizationFromQuery, exchangeAuthorizationCode } from "../../pages/twitch/authorizationCallback";
import { ensureFreshAccessToken, refreshAccessToken } from "../../pages/twitch/tokenRefresh";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { lookupBroadcasterId } from "../../pages/twitch/helixUsers";
import { revokeAccessToken, validateAccessToken } from "../../pages/twitch/tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { getSetting } from "../../pages/store/settingsStore";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { createFakeClock, type FakeClock } from "./pageFixtures";

type FakeTwitch = Awaited<ReturnType<typeof startFakeTwitch>>;

const CLIENT_ID = "testclientid0123456789abcdefgh";
const CLIENT_SECRET = "testclientsecret0123456789abcd";
const NOW_MS = 1_765_000_000_000;
const NOW_S = NOW_MS / 1000;

let twitch: FakeTwitch;
let host: AuthHost;
let clock: FakeClock;
let output: ReturnType<typeof captureOutput>;

// A fresh Twitch for every test: spent codes and refresh tokens must not leak between tests.
beforeEach(async () => {
  twitch = await startFakeTwitch();
  resetEventsForTests();
  clearDiagnosticLogForTests();
  clock = createFakeClock(NOW_MS);
  setClockForTests(clock.clock);
  host = await openAuthHost();
  host.host.build.twitchIdentityUrl = twitch.identityUrl;
  output = captureOutput();
  await saveTwitchCredentials({ clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
});

// Whatever a test did, no secret it handled reached a console line or an alert.
afterEach(async () => {
  const secrets = [CLIENT_SECRET, ...twitch.world.tokens.flatMap((t) => [t.accessToken, t.refreshToken])]
    .concat([...host.credentials.values()])
    .filter((s): s is string => typeof s === "string" && s.length > 0);
  const written = [...output.lines, ...output.alerts].join("\n");
  for (const secret of secrets) expect(written).not.toContain(secret);
  setClockForTests(null);
  closeAuthHost();
  await twitch.close();
});

// What the page would show the user; the Twitch layer only says it.
const tellUser = (text: string) => output.alerts.push(text);

const tokenRequests = () => twitch.received.filter((r) => r.path === "/oauth2/token");

// Follows the authorization window's address to Twitch and answers the query of its redirect,
// as the host's loopback listener would hand it over.
async function authorizeAtTwitch(): Promise<string> {
  await startTwitchOAuthFlow(CLIENT_ID);
  const address = host.created.at(-1)!.url;
  const answer = await fetch(address, { redirect: "manual" });
  const location = answer.headers.get("location");
  if (!location) throw new Error(`The authorization page answered ${answer.status} without a redirect`);
  const redirect = new URL(location);
  expect(`${redirect.origin}${redirect.pathname}`).toBe("http://localhost:1420/auth-callback");
  return redirect.search.slice(1);
}

function withState(query: string, state: string | null): string {
  const params = new URLSearchParams(query);
  if (state === null) params.delete("state");
  else params.set("state", state);
  return params.toString();
}

describe("completing an authorization", () => {
  test("exchanges the code for tokens, stores them with their expiry and tells the other pages", async () => {
    const query = await authorizeAtTwitch();
    const heard: unknown[] = [];
    const listener = new BroadcastChannel("mirvak_oauth");
    listener.onmessage = (message) => heard.push(message.data);

    const token = await completeAuthorizationFromQuery(query, tellUser);

    const issued = twitch.world.tokens.at(-1)!;
    expect(token).toBe(issued.accessToken);
    const stored = await loadTwitchCredentials();
    expect(stored).toMatchObject({
      accessToken: issued.accessToken,
      refreshToken: issued.refreshToken,
      expiresAt: NOW_S + 14400,
      redirectUri: "http://localhost:1420/auth-callback",
    });
    // Secrets only in the credential store, never in the settings table.
    expect(host.inspect().prepare("SELECT key FROM settings WHERE key LIKE '%token%' OR key LIKE '%secret%'").all()).toEqual([]);
    expect(host.credentials.get("twitch_access_token")).toBe(issued.accessToken);
    expect(await getSetting("twitch_oauth_state")).toBe("");
    expect(tokenRequests()[0]?.headers["content-type"]).toContain("application/x-www-form-urlencoded");
    expect(tokenRequests()[0]?.body).toEqual({
      client_id: CLIENT_ID,
      client_secret: CLIENT_SECRET,
      code: new URLSearchParams(query).get("code"),
      grant_type: "authorization_code",
      redirect_uri: "http://localhost:1420/auth-callback",
    });
    await expect.poll(() => heard, { timeout: 10_000 }).toEqual([{ type: "oauth_complete" }]);
    listener.close();
  });

  test.each([
    { title: "a state that is not the pending one", state: "forged-state" },
    { title: "a reply without state", state: null },
  ])("refuses $title, and the genuine reply still succeeds afterwards", async ({ state }) => {
    const query = await authorizeAtTwitch();
    const pending = await getSetting("twitch_oauth_state");

    expect(await completeAuthorizationFromQuery(withState(query, state), tellUser)).toBeNull();
    expect(output.alerts).toHaveLength(1);
    expect(output.alerts[0]).toMatch(/^OAuth exchange failed: ./);
    expect(tokenRequests()).toEqual([]);
    expect(await getSetting("twitch_oauth_state")).toBe(pending);
    expect((await loadTwitchCredentials()).accessToken).toBe("");

    expect(await completeAuthorizationFromQuery(query, tellUser)).toBe(twitch.world.tokens.at(-1)!.accessToken);
  });

  test("a reply replayed after its authorization completed is refused", async () => {
    const query = await authorizeAtTwitch();
    const token = await completeAuthorizationFromQuery(query, tellUser);
    expect(await completeAuthorizationFromQuery(query, tellUser)).toBeNull();
    expect(tokenRequests()).toHaveLength(1);
    expect((await loadTwitchCredentials()).accessToken).toBe(token);
  });

  test.each([
    { title: "answer's lifetime", expiresIn: 3600, expiresAt: NOW_S + 3600 },
    { title: "assumed four hours when the answer has none", expiresIn: null, expiresAt: NOW_S + 14400 },
  ])("the expiry uses the $title", async ({ expiresIn, expiresAt }) => {
    twitch.world.authorization.expiresIn = expiresIn;
    await completeAuthorizationFromQuery(await authorizeAtTwitch(), tellUser);
    expect((await loadTwitchCredentials()).expiresAt).toBe(expiresAt);
  });

  test("Twitch's refusal is shown with its message and leaves the stored tokens alone", async () => {
    await saveTwitchCredentials({ accessToken: "kept-access", refreshToken: "kept-refresh", expiresAt: 123 });
    const query = await authorizeAtTwitch();
    await saveTwitchCredentials({ clientSecret: "wrong-secret" });

    expect(await completeAuthorizationFromQuery(query, tellUser)).toBeNull();
    expect(output.alerts).toEqual(["OAuth exchange failed: invalid client secret"]);
    expect(await loadTwitchCredentials()).toMatchObject({ accessToken: "kept-access", refreshToken: "kept-refresh", expiresAt: 123 });
  });

  test("without a client secret nothing is sent", async () => {
    const query = await authorizeAtTwitch();
    await saveTwitchCredentials({ clientSecret: "" });
    const params = new URLSearchParams(query);
    expect(await exchangeAuthorizationCode(params.get("code")!, params.get("state")!, tellUser)).toBeNull();
    expect(output.alerts).toEqual(["Failed to complete OAuth exchange: Please ensure Client ID and Client Secret are filled in settings."]);
    expect(tokenRequests()).toEqual([]);
  });

  test("a redirect without a code changes nothing", async () => {
    await startTwitchOAuthFlow(CLIENT_ID);
    expect(await completeAuthorizationFromQuery("error=access_denied&state=x", tellUser)).toBeNull();
    expect(twitch.received).toEqual([]);
    expect(output.alerts).toEqual([]);
  });
});

describe("renewing the token", () => {
  // A connected installation: the fake's default token with its refresh token.
  async function connectWithDefaultToken(expiresAt: number): Promise<void> {
    await saveTwitchCredentials({ accessToken: "test-access-token", refreshToken: "test-refresh-token", expiresAt });
  }

  test("stores the new token set, keeping the refresh token when Twitch sends none", async () => {
    await connectWithDefaultToken(NOW_S + 10);
    twitch.world.authorization.returnRefreshToken = false;
    expect(await refreshAccessToken()).toBe(true);
    const stored = await loadTwitchCredentials();
    expect(stored.accessToken).toBe(twitch.world.tokens.at(-1)!.accessToken);
    expect(stored.accessToken).not.toBe("test-access-token");
    expect(stored.refreshToken).toBe("test-refresh-token");
    expect(stored.expiresAt).toBe(NOW_S + 14400);
    expect(tokenRequests()[0]?.body).toEqual({
      client_id: CLIENT_ID,
      client_secret: CLIENT_SECRET,
      grant_type: "refresh_token",
      refresh_token: "test-refresh-token",
    });
  });

  test("a refused renewal leaves the tokens and is written to the diagnostic log", async () => {
    await saveTwitchCredentials({ accessToken: "old-access", refreshToken: "spent-refresh", expiresAt: NOW_S + 10 });
    expect(await refreshAccessToken()).toBe(false);
    expect(await loadTwitchCredentials()).toMatchObject({
      accessToken: "old-access",
      refreshToken: "spent-refresh",
      expiresAt: NOW_S + 10,
    });
    expect(buildLogExcerpt()).toContain("[auth] Token refresh failed: Invalid refresh token");
    for (const secret of ["old-access", "spent-refresh", CLIENT_SECRET]) expect(buildLogExcerpt()).not.toContain(secret);
  });

  test("an answer without an access token is a failed renewal, not a new expiry for the old token", async () => {
    await connectWithDefaultToken(NOW_S + 10);
    twitch.failNext({ path: "/oauth2/token", status: 200, body: JSON.stringify({ token_type: "bearer" }) });
    expect(await refreshAccessToken()).toBe(false);
    expect(await loadTwitchCredentials()).toMatchObject({ accessToken: "test-access-token", expiresAt: NOW_S + 10 });
    expect(buildLogExcerpt()).toContain("[auth] Token refresh failed: Twitch answered without an access token.");
  });

  test("without a refresh token nothing is sent", async () => {
    await saveTwitchCredentials({ accessToken: "old-access", expiresAt: NOW_S + 10 });
    expect(await refreshAccessToken()).toBe(false);
    expect(twitch.received).toEqual([]);
  });

  test.each([
    { title: "299 s ahead renews", offset: 299, renews: true },
    { title: "300 s ahead does not", offset: 300, renews: false },
    { title: "already past renews", offset: -60, renews: true },
    { title: "no stored expiry never renews", offset: null, renews: false },
  ])("ensureFreshAccessToken: $title", async ({ offset, renews }) => {
    await connectWithDefaultToken(offset === null ? 0 : NOW_S + offset);
    expect(await ensureFreshAccessToken()).toBe(true);
    expect(tokenRequests()).toHaveLength(renews ? 1 : 0);
    expect((await loadTwitchCredentials()).accessToken === "test-access-token").toBe(!renews);
  });

  test("checks that overlap (two refreshes started together) renew once and both get the new token", async () => {
    await connectWithDefaultToken(NOW_S + 10);
    const [first, second] = await Promise.all([ensureFreshAccessToken(), ensureFreshAccessToken()]);
    expect([first, second, tokenRequests().length]).toEqual([true, true, 1]);
    // Two renewals asked at once share the request as well.
    await saveTwitchCredentials({ expiresAt: NOW_S + 10 });
    expect(await Promise.all([refreshAccessToken(), refreshAccessToken()])).toEqual([true, true]);
    expect(tokenRequests()).toHaveLength(2);
  });

  test("ensureFreshAccessToken answers false without a token or when the renewal fails", async () => {
    expect(await ensureFreshAccessToken()).toBe(false);
    await saveTwitchCredentials({ accessToken: "old-access", refreshToken: "spent-refresh", expiresAt: NOW_S + 5 });
    expect(await ensureFreshAccessToken()).toBe(false);
  });
});

describe("validating and revoking", () => {
  test("a good token is validated with the OAuth header and answers the user", async () => {
    const result = await validateAccessToken(CLIENT_ID, "test-access-token");
    expect(result).toMatchObject({ valid: true, data: { login: "streamer", user_id: "1000" } });
    expect(twitch.received[0]).toMatchObject({ method: "GET", path: "/oauth2/validate" });
    expect(twitch.received[0]?.headers.authorization).toBe("OAuth test-access-token");
  });

  test.each([
    { title: "an empty token, without asking", token: "", expected: { valid: false, reason: "No access token provided" }, requests: 0 },
    {
      title: "an unknown token",
      token: "unknown-token",
      expected: { valid: false, status: 401, reason: "Token invalid or expired" },
      requests: 1,
    },
  ])("refuses $title", async ({ token, expected, requests }) => {
    expect(await validateAccessToken(CLIENT_ID, token)).toEqual(expected);
    expect(twitch.received).toHaveLength(requests);
  });

  test("an unreachable service is reported with the failure's text", async () => {
    host.host.build.twitchIdentityUrl = "http://127.0.0.1:9";
    const result = await validateAccessToken(CLIENT_ID, "test-access-token");
    expect(result.valid).toBe(false);
    expect(result).not.toHaveProperty("status");
    expect((result as { reason: string }).reason).not.toBe("");
  });

  test("revoking withdraws the token at Twitch", async () => {
    twitch.world.tokens.push({
      accessToken: "revoke-me",
      refreshToken: null,
      clientId: CLIENT_ID,
      userId: "1000",
      scopes: [],
      expiresAt: null,
    });
    expect(await revokeAccessToken(CLIENT_ID, "revoke-me")).toBe(true);
    expect(twitch.world.tokens.some((t) => t.accessToken === "revoke-me")).toBe(false);
    expect(twitch.received[0]?.body).toEqual({ client_id: CLIENT_ID, token: "revoke-me" });
  });

  test.each([
    { title: "an empty token", identity: null, clientId: CLIENT_ID, token: "" },
    { title: "a token Twitch does not know", identity: null, clientId: CLIENT_ID, token: "unknown-token" },
    { title: "an unreachable service", identity: "http://127.0.0.1:9", clientId: CLIENT_ID, token: "test-access-token" },
  ])("revoking answers false for $title", async ({ identity, clientId, token }) => {
    if (identity) host.host.build.twitchIdentityUrl = identity;
    expect(await revokeAccessToken(clientId, token)).toBe(false);
  });
});

// One client for the identity service: every request (validate, revoke, and the settings'
// app-token lookup) goes through the Twitch transport, so a swapped address or `fetch` reaches
// all of them.
test("every identity request goes through the one Twitch transport", async () => {
  host.host.build.twitchIdentityUrl = "http://127.0.0.1:9/nowhere";
  const sent: string[] = [];
  installHelixTransport({
    identityUrl: twitch.identityUrl,
    helixUrl: twitch.helixUrl,
    fetch: (input, init) => {
      sent.push(`${init?.method ?? "GET"} ${new URL(input).pathname}`);
      return fetch(input, init);
    },
  });
  try {
    expect((await validateAccessToken(CLIENT_ID, "test-access-token")).valid).toBe(true);
    await revokeAccessToken(CLIENT_ID, "revoke-me");
    expect((await lookupBroadcasterId(CLIENT_ID, CLIENT_SECRET, "streamer"))?.id).toBe("1000");
  } finally {
    installHelixTransport(null);
  }
  expect(sent).toEqual(["GET /oauth2/validate", "POST /oauth2/revoke", "POST /oauth2/token", "GET /helix/users"]);
});
