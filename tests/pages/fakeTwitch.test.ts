// The fake Twitch is what every Twitch-facing page test trusts; these cases pin the behaviour
// whose fault would make those tests pass or fail for the wrong reason: request checking,
// paging, one-shot failures, the identity flow and the EventSub frame order.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { DASHBOARD_SCOPES, startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { TWITCH_SCOPES } from "../../pages/twitch/authorizationConstants";
import { entryAt } from "./pageFixtures";

let twitch: FakeTwitch;

const auth = { Authorization: "Bearer test-access-token", "Client-Id": "testclientid0123456789abcdefgh" };

function helix(path: string, init: RequestInit = {}): Promise<Response> {
  const headers = { ...auth, ...(init.body ? { "Content-Type": "application/json" } : {}), ...(init.headers as Record<string, string>) };
  return fetch(`${twitch.helixUrl}${path}`, { ...init, headers });
}

async function errorOf(response: Response): Promise<{ status: number; message: string }> {
  const body = (await response.json()) as { status: number; message: string };
  return { status: response.status, message: body.message };
}

beforeEach(async () => {
  twitch = await startFakeTwitch();
});

afterEach(async () => {
  await twitch.close();
});

describe("Helix request checking", () => {
  test.each([
    {
      title: "a required query parameter missing",
      path: "/chat/chatters?broadcaster_id=1000",
      init: {},
      status: 400,
      message: 'Missing required parameter "moderator_id"',
    },
    {
      title: "an unknown query parameter",
      path: "/moderation/moderators?broadcaster_id=1000&frist=100",
      init: {},
      status: 400,
      message: 'The parameter "frist" is not valid for GET /moderation/moderators',
    },
    {
      title: "first above the page limit",
      path: "/channels/vips?broadcaster_id=1000&first=101",
      init: {},
      status: 400,
      message: expect.stringContaining("less than or equal to 100"),
    },
    {
      title: "a body member of the wrong type (warning data as a list)",
      path: "/moderation/warnings?broadcaster_id=1000&moderator_id=1000",
      init: { method: "POST", body: JSON.stringify({ data: [{ user_id: "2003", reason: "spam" }] }) },
      status: 400,
      message: 'The member "data" must be of type object, not array',
    },
    {
      title: "a required body member missing",
      path: "/chat/messages",
      init: { method: "POST", body: JSON.stringify({ broadcaster_id: "1000", sender_id: "1000" }) },
      status: 400,
      message: 'Missing required parameter "message"',
    },
    {
      title: "no bearer token",
      path: "/users?id=1000",
      init: { headers: { Authorization: "" } },
      status: 401,
      message: "OAuth token is missing",
    },
    {
      title: "a Client-Id that does not own the token",
      path: "/users?id=1000",
      init: { headers: { "Client-Id": "someone-else" } },
      status: 401,
      message: "Client ID and OAuth token do not match",
    },
    {
      title: "a moderator_id other than the token's user",
      path: "/chat/chatters?broadcaster_id=1000&moderator_id=2001",
      init: {},
      status: 401,
      message: "The ID in moderator_id must match the user ID in the access token",
    },
  ])("rejects $title with Twitch's error body", async ({ path, init, status, message }) => {
    const response = await helix(path, init as RequestInit);
    expect(await errorOf(response)).toEqual({ status, message });
  });

  test("a token without the operation's scope is refused, one with it accepted", async () => {
    const token = entryAt(twitch.world.tokens, 0);
    token.scopes = token.scopes.filter((scope) => scope !== "moderator:read:chatters");
    const refused = await helix("/chat/chatters?broadcaster_id=1000&moderator_id=1000");
    expect(await errorOf(refused)).toEqual({ status: 401, message: "Missing scope: moderator:read:chatters" });

    token.scopes.push("moderator:read:chatters");
    expect((await helix("/chat/chatters?broadcaster_id=1000&moderator_id=1000")).status).toBe(200);
  });

  test("records every request with its query, headers and parsed body", async () => {
    await helix("/chat/messages", {
      method: "POST",
      body: JSON.stringify({ broadcaster_id: "1000", sender_id: "1000", message: "hello" }),
    });
    const request = entryAt(twitch.requests("POST", "/chat/messages"), 0);
    expect(request.headers["client-id"]).toBe("testclientid0123456789abcdefgh");
    expect(request.body).toEqual({ broadcaster_id: "1000", sender_id: "1000", message: "hello" });
    expect(twitch.world.sentMessages.map((entry) => entry.message)).toEqual(["hello"]);
  });
});

describe("Helix answers", () => {
  test("pages with first and after, keeping the total, until the cursor runs out", async () => {
    const seen: string[] = [];
    let after = "";
    for (let page = 0; page < 5; page += 1) {
      const response = await helix(`/chat/chatters?broadcaster_id=1000&moderator_id=1000&first=2${after ? `&after=${after}` : ""}`);
      const body = (await response.json()) as { data: Array<{ user_id: string }>; total: number; pagination: { cursor?: string } };
      expect(body.total).toBe(5);
      seen.push(...body.data.map((chatter) => chatter.user_id));
      if (!body.pagination.cursor) break;
      after = body.pagination.cursor;
    }
    expect(seen).toEqual(["1000", "2001", "2002", "2003", "2004"]);
  });

  test("follower totals come without data for a token lacking the follower scope", async () => {
    const token = entryAt(twitch.world.tokens, 0);
    token.scopes = token.scopes.filter((scope) => scope !== "moderator:read:followers");
    const body = await (await helix("/channels/followers?broadcaster_id=1000&first=1")).json();
    expect(body).toEqual({ total: 3, data: [], pagination: {} });
  });

  test.each([
    {
      title: "adding a VIP answers 204 and changes the list",
      method: "POST",
      path: "/channels/vips?broadcaster_id=1000&user_id=2003",
      status: 204,
    },
    {
      title: "adding a moderator as VIP answers 422",
      method: "POST",
      path: "/channels/vips?broadcaster_id=1000&user_id=2001",
      status: 422,
    },
    { title: "cancelling without a pending raid answers 404", method: "DELETE", path: "/raids?broadcaster_id=1000", status: 404 },
    {
      title: "raiding a known channel answers 200",
      method: "POST",
      path: "/raids?from_broadcaster_id=1000&to_broadcaster_id=3001",
      status: 200,
    },
    { title: "a route Twitch does not have answers 404", method: "GET", path: "/raids?from_broadcaster_id=1000", status: 404 },
  ])("$title", async ({ method, path, status }) => {
    expect((await helix(path, { method })).status).toBe(status);
  });

  test("a channel update answers 204 and a later read shows it", async () => {
    const update = await helix("/channels?broadcaster_id=1000", {
      method: "PATCH",
      body: JSON.stringify({ title: "New title", game_id: "27471", content_classification_labels: [{ id: "Gambling", is_enabled: true }] }),
    });
    expect(update.status).toBe(204);
    const [channel] = (await (await helix("/channels?broadcaster_id=1000")).json()).data;
    expect(channel).toMatchObject({
      title: "New title",
      game_id: "27471",
      game_name: "Minecraft",
      content_classification_labels: ["Gambling"],
    });
  });

  test("tags failing the moderation check refuse the whole update and are named as sent", async () => {
    twitch.world.refusedTags = ["badword", "Slur"];
    const refused = await helix("/channels?broadcaster_id=1000", {
      method: "PATCH",
      body: JSON.stringify({ title: "Refused", tags: ["Cozy", "BadWord", "slur"] }),
    });
    expect(await errorOf(refused)).toEqual({ status: 400, message: "One or more tags failed a moderation check: [BadWord, slur]" });
    expect(twitch.world.channels["1000"]).toMatchObject({ title: "Chill stream", tags: ["English"] });

    const retried = await helix("/channels?broadcaster_id=1000", {
      method: "PATCH",
      body: JSON.stringify({ title: "Kept", tags: ["Cozy"] }),
    });
    expect(retried.status).toBe(204);
    expect(twitch.world.channels["1000"]).toMatchObject({ title: "Kept", tags: ["Cozy"] });
  });

  test("failNext answers once: a 429 with rate-limit headers, then the real answer", async () => {
    twitch.failNext({ path: "/helix/users", status: 429, message: "Too many", retryAfter: 5 });
    const limited = await helix("/users?id=1000");
    expect(limited.status).toBe(429);
    expect(limited.headers.get("Ratelimit-Remaining")).toBe("0");
    expect(Number(limited.headers.get("Ratelimit-Reset"))).toBeGreaterThanOrEqual(Math.floor(Date.now() / 1000) + 4);
    expect(await limited.json()).toEqual({ error: "Too Many Requests", status: 429, message: "Too many" });
    expect((await helix("/users?id=1000")).status).toBe(200);
  });

  test("failNext with a delay only slows the answer", async () => {
    twitch.failNext({ method: "GET", path: "/helix/users", delayMs: 150 });
    const started = Date.now();
    const response = await helix("/users?id=1000");
    expect(response.status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });
});

describe("identity service", () => {
  const redirectUri = "http://localhost:1420/auth-callback";
  const authorizeUrl = () =>
    `${twitch.identityUrl}/oauth2/authorize?client_id=testclientid0123456789abcdefgh&redirect_uri=${encodeURIComponent(redirectUri)}` +
    "&response_type=code&scope=user%3Aread%3Achat%20channel%3Abot&state=s-1";

  async function exchange(code: string) {
    return fetch(`${twitch.identityUrl}/oauth2/token`, {
      method: "POST",
      body: new URLSearchParams({
        client_id: "testclientid0123456789abcdefgh",
        client_secret: "testclientsecret0123456789abcd",
        code,
        grant_type: "authorization_code",
        redirect_uri: redirectUri,
      }),
    });
  }

  test("a code from the redirect buys one token, which validates with its scopes", async () => {
    const redirect = await fetch(authorizeUrl(), { redirect: "manual" });
    expect(redirect.status).toBe(302);
    const location = new URL(redirect.headers.get("location") ?? "");
    expect(`${location.origin}${location.pathname}`).toBe(redirectUri);
    expect(location.searchParams.get("state")).toBe("s-1");
    expect(location.search).toContain("scope=user%3Aread%3Achat%20channel%3Abot");

    const code = location.searchParams.get("code") ?? "";
    const tokenAnswer = await (await exchange(code)).json();
    expect(tokenAnswer).toMatchObject({ expires_in: 14400, scope: ["user:read:chat", "channel:bot"], token_type: "bearer" });

    const validated = await fetch(`${twitch.identityUrl}/oauth2/validate`, {
      headers: { Authorization: `OAuth ${tokenAnswer.access_token}` },
    });
    expect(await validated.json()).toMatchObject({
      client_id: "testclientid0123456789abcdefgh",
      login: "streamer",
      user_id: "1000",
      scopes: ["user:read:chat", "channel:bot"],
    });

    const again = await exchange(code);
    expect({ status: again.status, body: await again.json() }).toEqual({
      status: 400,
      body: { status: 400, message: "Invalid authorization code" },
    });
  });

  test.each([
    { title: "the dashboard's own list", scopes: [...TWITCH_SCOPES], status: 302 },
    { title: "a scope Twitch retired with its endpoints", scopes: ["user:read:chat", "user:edit:follows"], status: 400 },
    { title: "a scope Twitch never had", scopes: ["channel:manage:everything"], status: 400 },
  ])("authorizing with $title answers $status, as Twitch does", async ({ scopes, status }) => {
    const address =
      `${twitch.identityUrl}/oauth2/authorize?client_id=testclientid0123456789abcdefgh&redirect_uri=${encodeURIComponent(redirectUri)}` +
      `&response_type=code&scope=${encodeURIComponent(scopes.join(" "))}&state=s-2`;
    const response = await fetch(address, { redirect: "manual" });
    expect(response.status).toBe(status);
    if (status === 400) {
      expect(await response.json()).toEqual({ status: 400, message: "Sorry, the scope you are requesting is currently unavailable" });
    }
  });

  test("the token the fake hands out by default carries exactly the scopes the dashboard asks for", () => {
    expect([...DASHBOARD_SCOPES].sort()).toEqual([...TWITCH_SCOPES].sort());
  });

  test("a refusal redirects with access_denied and the state", async () => {
    twitch.world.authorization.decision = "deny";
    const location = new URL((await fetch(authorizeUrl(), { redirect: "manual" })).headers.get("location") ?? "");
    expect(Object.fromEntries(location.searchParams)).toEqual({
      error: "access_denied",
      error_description: "The user denied you access",
      state: "s-1",
    });
  });

  test("validation refuses the Bearer form and unknown tokens", async () => {
    for (const authorization of ["Bearer test-access-token", "OAuth nope"]) {
      const response = await fetch(`${twitch.identityUrl}/oauth2/validate`, { headers: { Authorization: authorization } });
      expect(response.status).toBe(401);
    }
  });
  test("an invalidated token is refused everywhere with Twitch's body while its refresh token still renews; a revoked refresh token does not", async () => {
    const renew = (refreshToken: string) =>
      fetch(`${twitch.identityUrl}/oauth2/token`, {
        method: "POST",
        body: new URLSearchParams({
          client_id: "testclientid0123456789abcdefgh",
          client_secret: "testclientsecret0123456789abcd",
          grant_type: "refresh_token",
          refresh_token: refreshToken,
        }),
      });
    expect(twitch.invalidateToken("test-access-token")).toBe(true);
    const read = await helix("/chat/chatters?broadcaster_id=1000&moderator_id=1000");
    expect([read.status, await read.json()]).toEqual([401, { error: "Unauthorized", status: 401, message: "Invalid OAuth token" }]);
    const validation = await fetch(`${twitch.identityUrl}/oauth2/validate`, { headers: { Authorization: "OAuth test-access-token" } });
    expect(validation.status).toBe(401);

    const renewed = (await (await renew("test-refresh-token")).json()) as { refresh_token: string };
    expect(twitch.revokeRefreshToken(renewed.refresh_token)).toBe(true);
    expect(await errorOf(await renew(renewed.refresh_token))).toEqual({ status: 400, message: "Invalid refresh token" });
  });
});

describe("EventSub WebSocket", () => {
  type Frame = { metadata: { message_type: string; subscription_type?: string }; payload: any };

  function connect(url: string) {
    const socket = new WebSocket(url);
    const frames: Frame[] = [];
    const closed = new Promise<number>((resolve) => socket.addEventListener("close", (event) => resolve(event.code)));
    socket.addEventListener("message", (event) => frames.push(JSON.parse(String(event.data))));
    return { socket, frames, closed };
  }

  async function subscribe(sessionId: string, type: string, version: string, condition: Record<string, string>) {
    return helix("/eventsub/subscriptions", {
      method: "POST",
      body: JSON.stringify({ type, version, condition, transport: { method: "websocket", session_id: sessionId } }),
    });
  }

  test("welcome first, then keepalives at the announced interval", async () => {
    twitch.world.options.keepaliveSeconds = 0.2;
    const client = connect(twitch.eventSubUrl);
    await twitch.waitFor(() => client.frames.length >= 3, { timeoutMs: 3000 });
    expect(client.frames.map((frame) => frame.metadata.message_type)).toEqual([
      "session_welcome",
      "session_keepalive",
      "session_keepalive",
    ]);
    expect(client.frames[0]?.payload.session).toMatchObject({ status: "connected", keepalive_timeout_seconds: 0.2, reconnect_url: null });
    client.socket.close();
  });

  test("silence stops keepalives", async () => {
    twitch.world.options.keepaliveSeconds = 0.1;
    twitch.eventSub.silence();
    const client = connect(twitch.eventSubUrl);
    await twitch.eventSub.waitForSession();
    await new Promise((resolve) => setTimeout(resolve, 350));
    expect(client.frames.map((frame) => frame.metadata.message_type)).toEqual(["session_welcome"]);
    client.socket.close();
  });

  test("subscriptions are checked against the session and type, and notifications reach only subscribers", async () => {
    const subscriber = connect(twitch.eventSubUrl);
    const session = await twitch.eventSub.waitForSession();
    const bystander = connect(twitch.eventSubUrl);
    await twitch.waitFor(() => twitch.eventSub.sessions.length === 2);

    const condition = { broadcaster_user_id: "1000", user_id: "1000" };
    expect((await subscribe("no-such-session", "channel.chat.message", "1", condition)).status).toBe(400);
    expect((await subscribe(session.id, "channel.chat.message", "2", condition)).status).toBe(400);
    expect((await subscribe(session.id, "automod.message.hold", "2", { broadcaster_user_id: "1000" })).status).toBe(400);
    const created = await subscribe(session.id, "channel.chat.message", "1", condition);
    expect(created.status).toBe(202);
    expect((await created.json()).data[0]).toMatchObject({
      status: "enabled",
      type: "channel.chat.message",
      transport: { method: "websocket", session_id: session.id },
    });
    expect((await subscribe(session.id, "channel.chat.message", "1", condition)).status).toBe(409);

    const event = twitch.events.chatMessage({ chatterId: "2003", text: "hello" });
    expect(twitch.eventSub.sendNotification("channel.chat.message", event)).toBe(1);
    await twitch.waitFor(() => subscriber.frames.length === 2);
    expect(subscriber.frames[1]).toMatchObject({
      metadata: { message_type: "notification", subscription_type: "channel.chat.message", subscription_version: "1" },
      payload: { subscription: { type: "channel.chat.message" }, event: { chatter_user_login: "viewerval", message: { text: "hello" } } },
    });
    expect(bystander.frames.map((frame) => frame.metadata.message_type)).toEqual(["session_welcome"]);
    subscriber.socket.close();
    bystander.socket.close();
  });

  test("reconnect: reconnect frame on the old socket, welcome of the same session on the new one, then delivery there", async () => {
    twitch.world.options.reconnectGraceSeconds = 0.3;
    const old = connect(twitch.eventSubUrl);
    const session = await twitch.eventSub.waitForSession();
    await subscribe(session.id, "channel.ban", "1", { broadcaster_user_id: "1000" });

    const reconnectUrl = entryAt(twitch.eventSub.reconnect(), 0);
    await twitch.waitFor(() => old.frames.length === 2);
    expect(old.frames[1]?.metadata.message_type).toBe("session_reconnect");
    expect(old.frames[1]?.payload.session).toMatchObject({ id: session.id, status: "reconnecting", reconnect_url: reconnectUrl });

    const moved = connect(reconnectUrl);
    await twitch.waitFor(() => moved.frames.length === 1);
    expect(moved.frames[0]?.payload.session).toMatchObject({ id: session.id, status: "connected" });

    twitch.eventSub.sendNotification("channel.ban", twitch.events.ban({ userId: "2004" }));
    await twitch.waitFor(() => moved.frames.length === 2);
    expect(moved.frames[1]?.metadata.subscription_type).toBe("channel.ban");
    expect(old.frames).toHaveLength(2);
    // An old socket the client forgets is closed when the grace time ends.
    expect(await old.closed).toBe(4004);
    moved.socket.close();
  });

  test("revoke sends a revocation and close uses Twitch's close code", async () => {
    const client = connect(twitch.eventSubUrl);
    const session = await twitch.eventSub.waitForSession();
    await subscribe(session.id, "channel.unban", "1", { broadcaster_user_id: "1000" });
    expect(twitch.eventSub.revoke("channel.unban")).toBe(1);
    await twitch.waitFor(() => client.frames.length === 2);
    expect(client.frames[1]).toMatchObject({
      metadata: { message_type: "revocation", subscription_type: "channel.unban" },
      payload: { subscription: { status: "authorization_revoked" } },
    });

    twitch.eventSub.close(4005);
    expect(await client.closed).toBe(4005);
  });
});
