// Bringing the working channel to life (streamer mode: the user's own channel), and keeping the live EventSub
// session's token in step with renewals, against the fake Twitch over real HTTP and WebSocket.
// The page's timers run on a clock the test drives; the fake keeps real time.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { createAppMode } from "../../pages/dashboard/appMode/appModeFeature";
import { keepAccessTokenFresh } from "../../pages/dashboard/page/accessToken";
import { setClockForTests } from "../../pages/shell/clock";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { clearEventSubHandlersForTests, onEventSubStatus } from "../../pages/twitch/eventSubHandlers";
import { stopEventSub } from "../../pages/twitch/eventSubSession";
import { resetEventSubStateForTests } from "../../pages/twitch/eventSubState";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost } from "./authFixtures";
import { byId, createFakeClock, loadPage, type FakeClock } from "./pageFixtures";

const NOW_MS = 1_765_000_000_000;

let twitch: FakeTwitch;
let statuses: string[];
let clock: FakeClock;

beforeEach(async () => {
  twitch = await startFakeTwitch();
  loadPage("index.html");
  resetPageState();
  clearEventSubHandlersForTests();
  clock = createFakeClock(NOW_MS);
  setClockForTests(clock.clock);
  const host = await openAuthHost();
  host.host.build.twitchIdentityUrl = twitch.identityUrl;
  host.host.build.twitchHelixUrl = twitch.helixUrl;
  host.host.build.twitchEventSubUrl = twitch.eventSubUrl;
  for (const method of ["log", "info", "warn"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  statuses = [];
  onEventSubStatus((status) => void statuses.push(status));
});

afterEach(async () => {
  stopEventSub();
  resetEventSubStateForTests();
  clearEventSubHandlersForTests();
  setClockForTests(null);
  vi.restoreAllMocks();
  closeAuthHost();
  await twitch.close();
});

// Streamer mode never asks the product service, so the operating modes run here without it.
function activateWorkingChannel(refresh: (() => unknown) | undefined): Promise<void> {
  return createAppMode({ refreshDashboard: refresh ?? (() => undefined) }).applyAppMode(true);
}

const subscriptionPosts = () => twitch.requests("POST", "/eventsub/subscriptions");

async function connectedAs(overrides: Partial<Parameters<typeof saveTwitchCredentials>[0]> = {}): Promise<void> {
  await saveTwitchCredentials({
    clientId: "testclientid0123456789abcdefgh",
    clientSecret: "testclientsecret0123456789abcd",
    broadcasterId: "1000",
    broadcasterName: "streamer",
    accessToken: "test-access-token",
    refreshToken: "test-refresh-token",
    expiresAt: 0,
    ...overrides,
  });
  pageState.credentials = await loadTwitchCredentials();
}

async function allSubscriptionsOn(sessionIndex: number): Promise<void> {
  await twitch.waitFor(() => twitch.eventSub.sessions[sessionIndex]?.subscriptions.length === 11 || null, {
    timeoutMs: 10_000,
    what: `eleven subscriptions on session ${sessionIndex}`,
  });
}

describe("activating the working channel", () => {
  test("the connected hand-over names the channel, opens a subscribed session for it and refreshes", async () => {
    await connectedAs();
    const refreshes: string[] = [];
    const refresh = () => void refreshes.push(pageState.credentials.broadcasterId);

    await activateWorkingChannel(refresh);

    expect(byId("display-channel-name").textContent).toBe("STREAMER");
    expect(refreshes).toEqual(["1000"]);
    await allSubscriptionsOn(0);
    expect(
      subscriptionPosts().map((post) => (post.body as { condition: { broadcaster_user_id: string } }).condition.broadcaster_user_id),
    ).toEqual(Array(11).fill("1000"));
    expect(statuses).toContain("connected");
  });

  test("activating again replaces the session: the old socket is closed and the new one subscribed afresh", async () => {
    await connectedAs();
    await activateWorkingChannel(undefined);
    await allSubscriptionsOn(0);

    await activateWorkingChannel(undefined);
    await allSubscriptionsOn(1);
    await twitch.waitFor(() => twitch.eventSub.sessions[0]!.status !== "connected" || null, { what: "the first session to end" });
    expect(twitch.eventSub.sessions.filter((session) => session.status === "connected")).toHaveLength(1);
    expect(subscriptionPosts()).toHaveLength(22);
  });

  test("without a stored channel no session is opened and a running one is stopped", async () => {
    await connectedAs();
    await activateWorkingChannel(undefined);
    await allSubscriptionsOn(0);

    await connectedAs({ broadcasterId: "" });
    pageState.credentials.broadcasterId = "";
    await activateWorkingChannel(undefined);

    expect(statuses.at(-1)).toBe("disconnected");
    await twitch.waitFor(() => twitch.eventSub.sessions[0]!.status !== "connected" || null, { what: "the session to end" });
    expect(twitch.eventSub.sessions).toHaveLength(1);
    expect(byId("display-channel-name").textContent).toBe("STREAMER");
  });
});

describe("the token step of the periodic refresh", () => {
  test("a renewal close to expiry reaches the EventSub session: the next fresh session subscribes with the new token", async () => {
    await connectedAs({ expiresAt: NOW_MS / 1000 + 3_600 });
    await activateWorkingChannel(undefined);
    await allSubscriptionsOn(0);
    expect(subscriptionPosts().map((post) => post.headers.authorization)).toEqual(Array(11).fill("Bearer test-access-token"));

    // Later the token has 200 s left: inside the renewal window.
    await saveTwitchCredentials({ expiresAt: NOW_MS / 1000 + 200 });

    await keepAccessTokenFresh();

    const renewed = pageState.credentials.accessToken;
    expect(renewed).not.toBe("test-access-token");
    expect(twitch.received.filter((r) => r.path === "/oauth2/token")).toHaveLength(1);

    // Twitch drops the session; the way back is a fresh one, whose subscriptions need a token.
    twitch.eventSub.close(4000);
    await vi.waitFor(() => expect(statuses.at(-1)).toBe("reconnecting"), { timeout: 10_000, interval: 20 });
    // The first back-off wait is two seconds.
    clock.advance(2_000);
    await allSubscriptionsOn(1);
    const latest = subscriptionPosts().slice(11);
    expect(latest.map((post) => post.headers.authorization)).toEqual(Array(11).fill(`Bearer ${renewed}`));
  });

  test.each([
    { title: "no token stored: nothing is renewed and the step reports false", stored: { accessToken: "" }, expected: false, renewals: 0 },
    { title: "a token without expiry is kept as it is", stored: { expiresAt: 0 }, expected: true, renewals: 0 },
  ])("$title", async ({ stored, expected, renewals }) => {
    await connectedAs(stored);
    expect(await keepAccessTokenFresh()).toBe(expected);
    expect(twitch.received.filter((r) => r.path === "/oauth2/token")).toHaveLength(renewals);
  });
});
