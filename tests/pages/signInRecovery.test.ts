// The connection when something between the user and Twitch goes wrong: a sign-in refused or
// cancelled at Twitch, Connect pressed again while a sign-in is open, and a start-up without
// network. Against the fake Twitch over real HTTP, with the host's window manager faked.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { stopPeriodicRefreshes } from "../../pages/dashboard/page/periodicRefreshes";
import { createConnection, type ConnectionHandOver } from "../../pages/dashboard/connection/connectionFeature";
import { closeAuthorizationListeners, setupAuthorizationListeners } from "../../pages/dashboard/connection/authorizationListeners";
import { verifyTwitchConnection } from "../../pages/dashboard/connection/connectionCheck";
import { fillSettingsForm } from "../../pages/dashboard/connection/connectionFormFields";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { getSetting } from "../../pages/store/settingsStore";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, deliverHostEvent, loadPage, type FakeClock } from "./pageFixtures";

type FakeTwitch = Awaited<ReturnType<typeof startFakeTwitch>>;

let twitch: FakeTwitch;
let host: AuthHost;
let clock: FakeClock;
let output: ReturnType<typeof captureOutput>;
let focused: string[];
let refreshes: number;
let handOver: ConnectionHandOver;

beforeEach(async () => {
  twitch = await startFakeTwitch();
  loadPage("index.html");
  resetPageState();
  resetEventsForTests();
  clock = createFakeClock(1_765_000_000_000);
  setClockForTests(clock.clock);
  host = await openAuthHost();
  host.host.build.twitchIdentityUrl = twitch.identityUrl;
  host.host.build.twitchHelixUrl = twitch.helixUrl;
  focused = [];
  host.handlers["window.set_focus"] = (args) => void focused.push(String(args.label));
  output = captureOutput();
  refreshes = 0;
  handOver = { refreshes: { refreshDashboard: () => void (refreshes += 1) }, restoreAppMode: () => {} };
  await saveTwitchCredentials({ clientId: "testclientid0123456789abcdefgh", clientSecret: "testclientsecret0123456789abcd" });
  pageState.credentials = await loadTwitchCredentials();
  fillSettingsForm(pageState.credentials);
  await setupAuthorizationListeners(handOver);
  wireDashboardControls({ connection: createConnection(handOver) });
});

afterEach(async () => {
  stopPeriodicRefreshes();
  closeAuthorizationListeners();
  setClockForTests(null);
  closeAuthHost();
  await twitch.close();
});

const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });
const connectButton = () => byId<HTMLButtonElement>("btn-connect-twitch");
const listenerStarts = () => host.calls.filter((call) => call.cmd === "start_oauth_callback_listener").length;

async function pressConnect(windowsAfterwards: number): Promise<void> {
  connectButton().click();
  await eventually(() => expect(host.created).toHaveLength(windowsAfterwards));
  await eventually(() => expect(connectButton().disabled).toBe(false));
}

describe("a sign-in that does not complete", () => {
  test("is told to the user, ends the pending sign-in, and Connect starts a new one that completes", async () => {
    await pressConnect(1);
    expect(await getSetting("twitch_oauth_state", "")).not.toBe("");

    // What the host's listener says when Twitch redirected with `error=`.
    deliverHostEvent("oauth-callback-error", "Twitch sign-in did not complete: The user denied you access");
    await eventually(() => expect(output.alerts).toEqual(["OAuth Error: Twitch sign-in did not complete: The user denied you access"]));
    await eventually(async () => expect(await getSetting("twitch_oauth_state", "")).toBe(""));

    await pressConnect(2);
    expect([listenerStarts(), focused]).toEqual([2, []]);
    const redirect = await fetch(host.created[1]!.url, { redirect: "manual" });
    deliverHostEvent("oauth-callback", new URL(redirect.headers.get("location")!).search.slice(1));
    await eventually(() => expect(connectButton().textContent).toBe("🔌 Disconnect from Twitch"));
    expect(output.alerts).toHaveLength(1);
  });

  test("Connect while a sign-in is open brings its window to the front instead of starting another", async () => {
    await pressConnect(1);
    connectButton().click();
    await eventually(() => expect(focused).toEqual([host.created[0]!.label]));
    await eventually(() => expect(connectButton().disabled).toBe(false));
    expect([host.created.length, listenerStarts(), output.alerts]).toEqual([1, 1, []]);
  });
});

describe("a start-up without network", () => {
  test("shows Twitch as unreachable, not the token as invalid, and checks again with back-off until Twitch answers", async () => {
    await saveTwitchCredentials({ accessToken: "test-access-token", refreshToken: "test-refresh-token", expiresAt: 0 });
    pageState.credentials = await loadTwitchCredentials();
    host.host.build.twitchIdentityUrl = "http://127.0.0.1:1"; // nothing listens there

    await verifyTwitchConnection(handOver);
    expect(byId("stat-stream-status").textContent).toBe("TWITCH: UNREACHABLE");
    // The stored sign-in was not given up on: no renewal was tried, the button still disconnects.
    expect(twitch.received.filter((request) => request.path === "/oauth2/token")).toEqual([]);
    expect(connectButton().textContent).toBe("🔌 Disconnect from Twitch");
    expect(clock.pending()).toEqual([{ repeatMs: null, delayMs: 2000 }]);

    clock.advance(2000);
    await eventually(() => expect(clock.pending()).toEqual([{ repeatMs: null, delayMs: 4000 }]));

    host.host.build.twitchIdentityUrl = twitch.identityUrl;
    clock.advance(4000);
    await eventually(() => expect(refreshes).toBe(1));
    expect(clock.pending().filter((timer) => timer.repeatMs === null)).toEqual([]);
  });
});
