// A user token that Twitch invalidates mid-session, against the fake Twitch over real HTTP and
// WebSocket: one renewal answers every refused request, each request is sent again and
// answered, and nothing on screen is cleared. When the renewal is refused too, the dashboard
// says so and stops asking.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pageState } from "../../pages/dashboard/page/pageState";
import { startEventSub, stopEventSub } from "../../pages/twitch/eventSubSession";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { resetUserTokenRenewal } from "../../pages/twitch/userTokenRenewal";
import { setClockForTests } from "../../pages/shell/clock";
import { saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { silenceConsole } from "./helixFixtures";
import { byId, createFakeClock } from "./pageFixtures";
import { actionButton, namesOf, startRosterFixture, textOf, type RosterFixture } from "./rosterFixtures";

interface Exchange {
  method: string;
  path: string;
  token: string | null;
  status: number;
}

let fixture: RosterFixture;
let exchanges: Exchange[];

function bearer(init?: RequestInit): string | null {
  const header = new Headers(init?.headers).get("Authorization") ?? "";
  return header.startsWith("Bearer ") ? header.slice(7) : null;
}

beforeEach(async () => {
  fixture = await startRosterFixture();
  exchanges = [];
  const { twitch } = fixture;
  // What the page sent and what Twitch answered, seen from the page's side of the wire.
  installHelixTransport({
    helixUrl: twitch.helixUrl,
    identityUrl: twitch.identityUrl,
    fetch: async (input, init) => {
      const response = await fetch(input, init);
      exchanges.push({ method: init?.method ?? "GET", path: new URL(input).pathname, token: bearer(init), status: response.status });
      return response;
    },
  });
  fixture.host.host.build.twitchEventSubUrl = twitch.eventSubUrl;
  await saveTwitchCredentials({ clientSecret: "testclientsecret0123456789abcd" });
  twitch.world.authorization.issueTokens = [{ accessToken: "renewed-access-token", refreshToken: "renewed-refresh-token" }];
  await fixture.features.connection.setupAuthorizationListeners();
  await fixture.features.roster.refreshDashboard();
  exchanges.length = 0;
});

afterEach(async () => {
  stopEventSub();
  resetUserTokenRenewal();
  await fixture.close();
});

function renewals(): number {
  return fixture.twitch.received.filter(
    (request) => request.path === "/oauth2/token" && (request.body as Record<string, string>)?.grant_type === "refresh_token",
  ).length;
}

function helixExchanges(): Exchange[] {
  return exchanges.filter((exchange) => exchange.path.startsWith("/helix/"));
}

async function startSession(): Promise<void> {
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  startEventSub({ clientId, accessToken, broadcasterId });
  await fixture.twitch.waitFor(
    () => fixture.twitch.world.eventSubSubscriptions.filter((entry) => entry.status === "enabled").length === 11 || null,
  );
}

// Each way a dead token shows up; `act` ends once its requests were answered.
const moments = [
  {
    title: "REFRESH",
    before: async () => {},
    act: async () => {
      byId("btn-refresh-chatters").click();
      await vi.waitFor(() => expect(helixExchanges().filter((exchange) => exchange.status === 200)).toHaveLength(7), { timeout: 4000 });
    },
  },
  {
    // As after a sign-in, when the connection check runs twice and each starts a refresh.
    title: "two refreshes at once",
    before: async () => {},
    act: async () => {
      await Promise.all([fixture.features.roster.refreshDashboard(), fixture.features.roster.refreshDashboard()]);
      expect(helixExchanges().filter((exchange) => exchange.status === 200)).toHaveLength(14);
    },
  },
  {
    title: "a member action (+VIP)",
    before: async () => {},
    act: async () => {
      actionButton("Newbie_Nick", "add-vip").click();
      await vi.waitFor(() => expect(fixture.twitch.world.vips["1000"]).toContain("2004"));
      await vi.waitFor(() => expect(actionButton("Newbie_Nick", "remove-vip").disabled).toBe(false));
    },
  },
  {
    title: "a chat socket loss",
    before: startSession,
    act: async () => {
      const sessions = fixture.twitch.eventSub.sessions.length;
      fixture.twitch.eventSub.close(4000);
      // The page waits 2 s before it reconnects.
      await vi.waitFor(() => {
        fixture.clock.advance(2000);
        expect(fixture.twitch.eventSub.sessions.length).toBeGreaterThan(sessions);
      });
      // `sessions` is a fresh snapshot on every read.
      await vi.waitFor(() => expect(fixture.twitch.eventSub.sessions.at(-1)?.subscriptions).toHaveLength(11), { timeout: 8000 });
    },
  },
];

describe("Twitch invalidates the token mid-session", () => {
  test.each(moments)(
    "$title: one renewal, every refused request sent again and answered, nothing cleared",
    async ({ before, act }) => {
      silenceConsole();
      await before();
      exchanges.length = 0;
      const viewers = namesOf("viewer-cards");
      fixture.twitch.invalidateToken("test-access-token");

      await act();

      expect(renewals()).toBe(1);
      const refused = helixExchanges().filter((exchange) => exchange.status === 401);
      expect(refused.length).toBeGreaterThan(0);
      expect(refused.every((exchange) => exchange.token === "test-access-token")).toBe(true);
      for (const request of refused) {
        expect(helixExchanges()).toContainEqual(
          expect.objectContaining({
            method: request.method,
            path: request.path,
            token: "renewed-access-token",
            status: expect.any(Number),
          }),
        );
      }
      const retried = helixExchanges().filter((exchange) => exchange.token === "renewed-access-token");
      expect(retried.every((exchange) => exchange.status >= 200 && exchange.status < 300)).toBe(true);
      expect(helixExchanges().filter((exchange) => exchange.status === 401)).toHaveLength(refused.length);

      expect(namesOf("viewer-cards")).toEqual(expect.arrayContaining(viewers.filter((name) => name !== "Newbie_Nick")));
      expect(textOf("stat-stream-status")).not.toBe("TWITCH AUTH INVALID");
      expect(byId("twitch-auth-banner").classList.contains("hidden")).toBe(true);
      expect(pageState.credentials.accessToken).toBe("renewed-access-token");
    },
    15_000,
  );

  test("with the refresh token revoked too: the banner shows, the screen keeps its data, and nothing keeps asking", async () => {
    silenceConsole();
    fixture.features.connection.updateConnectButton();
    await startSession();
    pageState.timers.refresh = [fixture.clock.clock.setInterval(() => void fixture.features.roster.refreshDashboard(), 60_000)];
    const viewers = namesOf("viewer-cards");
    const lastUpdate = textOf("status-server");
    fixture.twitch.invalidateToken("test-access-token");
    fixture.twitch.revokeRefreshToken("test-refresh-token");
    exchanges.length = 0;

    byId("btn-refresh-chatters").click();
    await vi.waitFor(() => expect(byId("twitch-auth-banner").classList.contains("hidden")).toBe(false));
    await vi.waitFor(() => expect(helixExchanges().filter((exchange) => exchange.method === "GET")).toHaveLength(7));

    expect(renewals()).toBe(1);
    expect([textOf("stat-stream-status"), textOf("twitch-auth-banner-reason")]).toEqual([
      "TWITCH AUTH INVALID",
      "Twitch no longer accepts this sign-in. Please connect again.",
    ]);
    expect(textOf("btn-connect-twitch")).toContain("Connect with Twitch");
    expect(namesOf("viewer-cards")).toEqual(viewers);
    expect(textOf("status-server")).toBe(lastUpdate);
    expect(pageState.timers.refresh).toBeNull();

    // Twitch closes the unused session; no reconnect, no refresh, no more renewals follow.
    const sessions = fixture.twitch.eventSub.sessions.length;
    const asked = exchanges.length;
    fixture.twitch.eventSub.close(4003);
    for (let second = 0; second < 120; second += 10) fixture.clock.advance(10_000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(fixture.twitch.eventSub.sessions.length).toBe(sessions);
    expect(exchanges.length).toBe(asked);
    expect(renewals()).toBe(1);
    expect(textOf("chat-connection-status")).toBe("CHAT: OFFLINE");
  });
});

describe("rate limits", () => {
  test("a read answered 429 waits until Ratelimit-Reset and is sent once more; a write is not repeated", async () => {
    silenceConsole();
    // `Ratelimit-Reset` is wall-clock time: the page's clock has to agree with Twitch's.
    const clock = createFakeClock(Date.now());
    setClockForTests(clock.clock);
    fixture.twitch.failNext({ method: "GET", path: "/helix/chat/chatters", status: 429, retryAfter: 3 });
    const refresh = fixture.features.roster.refreshDashboard();
    await vi.waitFor(() => expect(exchanges.some((exchange) => exchange.status === 429)).toBe(true));
    const chattersReads = () => exchanges.filter((exchange) => exchange.path === "/helix/chat/chatters").length;
    expect(chattersReads()).toBe(1);
    clock.advance(1000);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(chattersReads()).toBe(1);
    clock.advance(3000);
    await refresh;
    expect(exchanges.filter((exchange) => exchange.path === "/helix/chat/chatters").map((exchange) => exchange.status)).toEqual([429, 200]);
    expect(textOf("status-server")).toMatch(/^Last Update: \d/);

    exchanges.length = 0;
    fixture.twitch.failNext({ method: "POST", path: "/helix/channels/vips", status: 429, retryAfter: 1 });
    actionButton("Newbie_Nick", "add-vip").click();
    await vi.waitFor(() => expect(actionButton("Newbie_Nick", "add-vip").disabled).toBe(false));
    expect(exchanges.filter((exchange) => exchange.path === "/helix/channels/vips").map((exchange) => exchange.status)).toEqual([429]);
  });
});
