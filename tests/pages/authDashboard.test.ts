// The dashboard's Twitch connection in the real page markup: the connect button and banner,
// both completion routes, the connection check and its hand-over, disconnecting, and the
// settings modal, against the fake Twitch over real HTTP.

import { FIELD_BAD_CHARACTERS, FIELD_FORM_HINT, FIELD_HAS_SPACES, FIELD_TOO_SHORT } from "../../pages/twitch/credentialFormat";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import type { DashboardFeatures } from "../../pages/dashboard/features";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { stopPeriodicRefreshes } from "../../pages/dashboard/page/periodicRefreshes";
import { startDashboard } from "../../pages/dashboard/startDashboard";
import { createConnection, type ConnectionHandOver } from "../../pages/dashboard/connection/connectionFeature";
import { resetEventsForTests } from "../../pages/shell/events";
import { clearEventSubHandlersForTests, onEventSubStatus } from "../../pages/twitch/eventSubHandlers";
import { completeAuthorizationFromPageUrl } from "../../pages/twitch/authorizationCallback";
import { startTwitchOAuthFlow } from "../../pages/twitch/authorizationFlow";
import { closeAuthorizationListeners, setupAuthorizationListeners } from "../../pages/dashboard/connection/authorizationListeners";
import { verifyTwitchConnection } from "../../pages/dashboard/connection/connectionCheck";
import { fillSettingsForm } from "../../pages/dashboard/connection/connectionFormFields";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, deliverHostEvent, loadPage, settle, type FakeClock } from "./pageFixtures";

type FakeTwitch = Awaited<ReturnType<typeof startFakeTwitch>>;

const CLIENT_ID = "testclientid0123456789abcdefgh";
const CLIENT_SECRET = "testclientsecret0123456789abcd";

let twitch: FakeTwitch;
let host: AuthHost;
let clock: FakeClock;
let output: ReturnType<typeof captureOutput>;
let handedOver: string[];
let handOver: ConnectionHandOver;
let features: DashboardFeatures;

beforeEach(async () => {
  twitch = await startFakeTwitch();
  loadPage("index.html");
  resetPageState();
  clearEventSubHandlersForTests();
  resetEventsForTests();
  clock = createFakeClock(1_765_000_000_000);
  setClockForTests(clock.clock);
  host = await openAuthHost();
  host.host.build.twitchIdentityUrl = twitch.identityUrl;
  host.host.build.twitchHelixUrl = twitch.helixUrl;
  host.handlers["app.info"] = () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" });
  output = captureOutput();

  handedOver = [];
  handOver = {
    // The full set of five, as the page has once every feature is there.
    refreshes: {
      refreshDashboard: () => void handedOver.push("refreshDashboard"),
      sendHeartbeat: () => {},
      refreshRaidTargets: () => {},
      refreshMemberFlags: () => {},
      refreshViewerChannels: () => {},
    },
    loadRaidTargets: () => void handedOver.push("loadRaidTargets"),
    setChatChannelLabel: (name) => void handedOver.push(`setChatChannelLabel(${name})`),
    restoreAppMode: () => void handedOver.push("restoreAppMode"),
    loadChannelInformation: () => void handedOver.push("loadChannelInformation"),
    checkForUpdatesInBackground: () => void handedOver.push("checkForUpdatesInBackground"),
  };
  features = { connection: createConnection(handOver) };
});

afterEach(async () => {
  // No secret reached a console line, an alert or a status text.
  const secrets = [CLIENT_SECRET, ...twitch.world.tokens.flatMap((t) => [t.accessToken, t.refreshToken])].filter(
    (s): s is string => typeof s === "string" && s.length > 0,
  );
  const written = [...output.lines, ...output.alerts, document.body.textContent ?? ""].join("\n");
  for (const secret of secrets) expect(written).not.toContain(secret);

  stopPeriodicRefreshes();
  closeAuthorizationListeners();
  setClockForTests(null);
  closeAuthHost();
  await twitch.close();
});

// The page works over real sockets on a busy machine: give it time, look often.
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });
const requestsTo = (path: string) => twitch.received.filter((r) => r.path === path);
const refreshTimers = () => clock.pending().filter((t) => t.repeatMs !== null);
const connectButton = () => byId<HTMLButtonElement>("btn-connect-twitch");
const banner = () => byId("twitch-auth-banner");
const streamStatus = () => byId("stat-stream-status");
const field = (id: string) => byId<HTMLInputElement>(id);

async function storeClientAndFillForm(): Promise<void> {
  await saveTwitchCredentials({ clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
  pageState.credentials = await loadTwitchCredentials();
  fillSettingsForm(pageState.credentials);
}

async function connectWithDefaultToken(): Promise<void> {
  await saveTwitchCredentials({
    clientId: CLIENT_ID,
    clientSecret: CLIENT_SECRET,
    accessToken: "test-access-token",
    refreshToken: "test-refresh-token",
    expiresAt: 0,
  });
  pageState.credentials = await loadTwitchCredentials();
  fillSettingsForm(pageState.credentials);
}

function expectConnectedLook(): void {
  expect(connectButton().textContent).toBe("🔌 Disconnect from Twitch");
  expect(connectButton().style.backgroundColor).toBe("rgb(119, 44, 232)");
  expect(banner().classList.contains("hidden")).toBe(true);
}

function expectDisconnectedLook(): void {
  expect(connectButton().textContent).toBe("👾 Connect with Twitch");
  expect(connectButton().style.backgroundColor).toBe("rgb(145, 70, 255)");
  expect(banner().classList.contains("hidden")).toBe(false);
}

describe("authorizing through the host's loopback listener", () => {
  test("connect, Twitch's redirect, then one connected dashboard although the check runs twice", async () => {
    await storeClientAndFillForm();
    await setupAuthorizationListeners(handOver);
    wireDashboardControls(features);

    connectButton().click();
    await eventually(() => expect(host.created).toHaveLength(1));
    await eventually(() => expect(connectButton().disabled).toBe(false));
    expect(host.calls.map((c) => c.cmd)).toContain("start_oauth_callback_listener");
    expect(connectButton().textContent).toBe("👾 Connect with Twitch");

    // What the listener hands over once Twitch redirected the authorization window.
    const redirect = await fetch(host.created[0]!.url, { redirect: "manual" });
    const query = new URL(redirect.headers.get("location")!).search.slice(1);
    deliverHostEvent("oauth-callback", query);

    // The exchange's own notice on mirvak_oauth reaches this page too: two checks.
    await eventually(() => expect(requestsTo("/oauth2/validate")).toHaveLength(2));
    await eventually(() => expect(handedOver.filter((s) => s === "checkForUpdatesInBackground")).toHaveLength(2));
    expect(refreshTimers()).toHaveLength(5);
    expect(output.lines).toContain("[Auth] Received OAuth loopback callback.");
    expect(output.lines).toContain("[Auth] Received OAuth completion signal from popup window.");

    // The broadcaster identity came from Twitch's answer and was saved.
    expect(field("input-broadcaster-name").value).toBe("streamer");
    expect(field("input-broadcaster-id").value).toBe("1000");
    expect(await loadTwitchCredentials()).toMatchObject({ broadcasterName: "streamer", broadcasterId: "1000" });
    expect(byId("display-channel-name").textContent).toBe("STREAMER");
    expect(handedOver.slice(0, 5)).toEqual([
      "refreshDashboard",
      "setChatChannelLabel(streamer)",
      "restoreAppMode",
      "loadChannelInformation",
      "checkForUpdatesInBackground",
    ]);
    expectConnectedLook();
  });

  test("a listener that could not start is shown to the user", async () => {
    await setupAuthorizationListeners(handOver);
    deliverHostEvent("oauth-callback-error", "Could not start local callback listener: Address already in use");
    await settle();
    expect(output.alerts).toEqual(["OAuth Error: Could not start local callback listener: Address already in use"]);
  });
});

describe("authorizing through the page's own address", () => {
  // The search part of Twitch's redirect, which outside the application loads this page.
  async function redirectedSearch(): Promise<string> {
    await storeClientAndFillForm();
    await startTwitchOAuthFlow(CLIENT_ID);
    const redirect = await fetch(host.created[0]!.url, { redirect: "manual" });
    return new URL(redirect.headers.get("location")!).search;
  }

  test.each([
    { title: "a full page drops the code from its address", popup: false },
    { title: "a popup closes itself", popup: true },
  ])("$title after the exchange", async ({ popup }) => {
    const search = await redirectedSearch();
    window.history.replaceState(null, "", `/index.html${search}`);
    window.name = popup ? "twitch_oauth_popup" : "";
    const close = vi.spyOn(window, "close").mockImplementation(() => {});

    const token = await completeAuthorizationFromPageUrl((text) => output.alerts.push(text));

    expect(token).toBe(twitch.world.tokens.at(-1)!.accessToken);
    expect(close).toHaveBeenCalledTimes(popup ? 1 : 0);
    expect(window.location.search).toBe(popup ? search : "");
    window.name = "";
    window.history.replaceState(null, "", "/");
  });
});

describe("the connection check", () => {
  test("start-up with a stored token connects the dashboard", async () => {
    await connectWithDefaultToken();
    resetPageState();
    field("input-client-id").value = "";
    field("input-client-secret").value = "";
    await startDashboard(features);
    await eventually(() => expect(handedOver).toContain("checkForUpdatesInBackground"));
    expect(field("input-client-id").value).toBe(CLIENT_ID);
    expect(field("input-client-secret").value).toBe(CLIENT_SECRET);
    expect(refreshTimers()).toHaveLength(5);
    expectConnectedLook();
  });

  test("an invalid token that cannot be renewed shows TWITCH AUTH INVALID and starts nothing", async () => {
    await saveTwitchCredentials({ clientId: CLIENT_ID, clientSecret: CLIENT_SECRET, accessToken: "expired-token" });
    pageState.credentials = await loadTwitchCredentials();
    streamStatus().classList.add("online");

    await verifyTwitchConnection(handOver);

    expect(streamStatus().textContent).toBe("TWITCH AUTH INVALID");
    expect(streamStatus().classList.contains("online")).toBe(false);
    expect(refreshTimers()).toEqual([]);
    expect(handedOver).toEqual([]);
    // The stored token stays until the user reconnects or disconnects.
    expect((await loadTwitchCredentials()).accessToken).toBe("expired-token");
    expectConnectedLook();
  });

  test("an invalid token is renewed once and the renewed one connects", async () => {
    await saveTwitchCredentials({
      clientId: CLIENT_ID,
      clientSecret: CLIENT_SECRET,
      accessToken: "expired-token",
      refreshToken: "test-refresh-token",
    });
    pageState.credentials = await loadTwitchCredentials();

    await verifyTwitchConnection(handOver);

    expect(requestsTo("/oauth2/validate")).toHaveLength(2);
    expect(requestsTo("/oauth2/token")).toHaveLength(1);
    expect(pageState.credentials.accessToken).toBe(twitch.world.tokens.at(-1)!.accessToken);
    expect(refreshTimers()).toHaveLength(5);
  });

  test("a sign-in without the newer moderation permissions still connects, and a banner says what needs a new sign-in", async () => {
    await connectWithDefaultToken();
    const token = twitch.world.tokens.find((entry) => entry.accessToken === "test-access-token")!;
    const banner = () => document.getElementById("twitch-scope-banner")!;
    await verifyTwitchConnection(handOver);
    expect(banner().classList.contains("hidden")).toBe(true);

    token.scopes = token.scopes.filter(
      (scope) => !["moderator:manage:shield_mode", "moderator:manage:unban_requests", "moderator:manage:blocked_terms"].includes(scope),
    );
    await verifyTwitchConnection(handOver);
    expect(banner().classList.contains("hidden")).toBe(false);
    expect(document.getElementById("twitch-scope-banner-reason")!.textContent).toBe(
      "This Twitch sign-in was made before the dashboard used answering unban requests, Shield Mode and blocked terms; Twitch refuses them until you connect again.",
    );
    expect(document.getElementById("btn-reconnect-scopes")!.getAttribute("aria-label")).toBe(
      "Connect again to grant the missing Twitch permissions",
    );
    expect(refreshTimers()).toHaveLength(5);

    // Disconnected, the banner has nothing left to say.
    pageState.credentials = { ...pageState.credentials, accessToken: "" };
    features.connection.updateConnectButton();
    expect(banner().classList.contains("hidden")).toBe(true);
  });

  test("a stored broadcaster identity is kept, not replaced by the token's user", async () => {
    await connectWithDefaultToken();
    await saveTwitchCredentials({ broadcasterName: "otherchannel", broadcasterId: "777" });
    pageState.credentials = await loadTwitchCredentials();
    await verifyTwitchConnection(handOver);
    expect(await loadTwitchCredentials()).toMatchObject({ broadcasterName: "otherchannel", broadcasterId: "777" });
    expect(handedOver).toContain("setChatChannelLabel(otherchannel)");
  });
});

describe("disconnecting", () => {
  test("stops the refreshes, revokes and forgets the tokens, and offers to connect again", async () => {
    await connectWithDefaultToken();
    await verifyTwitchConnection(handOver);
    pageState.timers.raidCountdown = clock.clock.setInterval(() => {}, 1000);
    pageState.activeRaid = {
      toBroadcasterId: "3001",
      toBroadcasterLogin: "raidbuddy",
      toBroadcasterName: "RaidBuddy",
      viewerCount: 3,
      createdAt: "",
      remainingSeconds: 50,
    };
    const eventSubStatuses: string[] = [];
    onEventSubStatus((status) => void eventSubStatuses.push(status));
    wireDashboardControls(features);

    connectButton().click();

    await eventually(() => expect(connectButton().textContent).toBe("👾 Connect with Twitch"));
    expect(output.dialogs.questions).toEqual(["Disconnect this app from your Twitch account? You will need to re-authorize to reconnect."]);
    expect(clock.pending()).toEqual([]);
    expect(pageState.activeRaid).toBeNull();
    expect(requestsTo("/oauth2/revoke")[0]?.body).toEqual({ client_id: CLIENT_ID, token: "test-access-token" });
    expect(eventSubStatuses).toEqual(["disconnected"]);
    expect(await loadTwitchCredentials()).toMatchObject({
      clientId: CLIENT_ID,
      clientSecret: CLIENT_SECRET,
      broadcasterName: "streamer",
      broadcasterId: "1000",
      accessToken: "",
      refreshToken: "",
      expiresAt: 0,
    });
    expect(host.credentials.has("twitch_access_token")).toBe(false);
    expect(streamStatus().textContent).toBe("TWITCH: DISCONNECTED");
    expectDisconnectedLook();
  });

  test("declining keeps everything", async () => {
    await connectWithDefaultToken();
    output.dialogs.answer = false;
    wireDashboardControls(features);
    connectButton().click();
    await settle();
    expect(output.dialogs.questions).toHaveLength(1);
    expect(requestsTo("/oauth2/revoke")).toEqual([]);
    expect((await loadTwitchCredentials()).accessToken).toBe("test-access-token");
  });
});

describe("connecting without credentials", () => {
  test.each([
    { title: "client ID", clientId: "", secret: "s", alert: "Please enter your Twitch Client ID first.", focus: "input-client-id" },
    {
      title: "client secret",
      clientId: "c",
      secret: "  ",
      alert: "Please enter your Twitch Client Secret so the app can obtain and auto-renew tokens.",
      focus: "input-client-secret",
    },
    {
      title: "client ID in another form",
      clientId: "abc123notreal",
      secret: CLIENT_SECRET,
      alert: `Twitch Client ID: ${FIELD_TOO_SHORT} ${FIELD_FORM_HINT}`,
      focus: "input-client-id",
    },
    {
      title: "client secret in another form",
      clientId: CLIENT_ID,
      secret: CLIENT_SECRET.toUpperCase(),
      alert: `Twitch Client Secret: ${FIELD_BAD_CHARACTERS} ${FIELD_FORM_HINT}`,
      focus: "input-client-secret",
    },
  ])("a missing or miscopied $title is asked for and nothing is stored or opened", async ({ clientId, secret, alert, focus }) => {
    wireDashboardControls(features);
    field("input-client-id").value = clientId;
    field("input-client-secret").value = secret;
    connectButton().click();
    await settle();
    expect(output.alerts).toEqual([alert]);
    expect(byId("settings-modal").classList.contains("hidden")).toBe(false);
    expect(document.activeElement?.id).toBe(focus);
    expect(host.created).toEqual([]);
    expect(host.credentials.size).toBe(0);
  });

  test("the banner opens the settings when a field is empty, and connects otherwise", async () => {
    wireDashboardControls(features);
    byId("btn-authorize-twitch-banner").click();
    await settle();
    expect(byId("settings-modal").classList.contains("hidden")).toBe(false);
    expect(document.activeElement?.id).toBe("input-client-id");
    expect(output.alerts).toEqual([]);

    field("input-client-id").value = CLIENT_ID;
    field("input-client-secret").value = CLIENT_SECRET;
    byId("btn-authorize-twitch-banner").click();
    await eventually(() => expect(host.created).toHaveLength(1));
  });

  test("a window that cannot open is shown as an OAuth error", async () => {
    wireDashboardControls(features);
    await storeClientAndFillForm();
    host.failWindowCreation("The window could not be created");
    connectButton().click();
    await eventually(() => expect(output.alerts).toEqual(["OAuth Error: The window could not be created"]));
    expect(connectButton().disabled).toBe(false);
  });
});

describe("a credential store that does not answer", () => {
  const STORE_DOWN = "The credential store did not answer: no keyring";

  test("start-up fills in what it can, says why on the banner and neither checks a token nor treats it as missing", async () => {
    const wizard = vi.fn();
    features = { ...features, setupWizard: { shouldLaunchSetupWizard: () => true, launchSetupWizard: wizard } };
    await connectWithDefaultToken();
    await saveTwitchCredentials({ broadcasterName: "streamer" });
    resetPageState();
    fillSettingsForm({ ...pageState.credentials, clientId: "", broadcasterName: "" });
    host.failCredentials(STORE_DOWN);

    await startDashboard(features);
    await settle();

    expect([field("input-client-id").value, field("input-broadcaster-name").value, field("input-client-secret").value]).toEqual([
      CLIENT_ID,
      "streamer",
      "",
    ]);
    expect(byId("twitch-auth-banner-reason").textContent).toBe(`Could not read the stored Twitch credentials: ${STORE_DOWN}`);
    expect(byId("twitch-auth-banner-reason").classList.contains("hidden")).toBe(false);
    expectDisconnectedLook();
    expect(requestsTo("/oauth2/validate")).toHaveLength(0);
    expect(wizard).not.toHaveBeenCalled();
    expect(document.documentElement.style.visibility).toBe("visible");
  });

  test.each([
    { title: "the connect button", button: "btn-connect-twitch", label: "👾 Connect with Twitch" },
    { title: "the banner", button: "btn-authorize-twitch-banner", label: "👾 Authorize with Twitch" },
  ])("connecting from $title says so there and opens no authorization", async ({ button, label }) => {
    wireDashboardControls(features);
    fillSettingsForm({ ...pageState.credentials, clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
    host.failCredentials(STORE_DOWN);

    byId(button).click();

    await eventually(() => expect(output.alerts).toEqual([`Could not connect: ${STORE_DOWN}`]));
    await eventually(() => expect(byId<HTMLButtonElement>(button).disabled).toBe(false));
    expect(byId(button).textContent).toBe(label);
    expect(host.calls.map((call) => call.cmd)).not.toContain("window.create");
    expect(host.calls.map((call) => call.cmd)).not.toContain("start_oauth_callback_listener");
  });
});

describe("a credential store that stops answering while connected", () => {
  test("Disconnect says the tokens could not be forgotten, and the page still stops using them", async () => {
    await connectWithDefaultToken();
    await verifyTwitchConnection(handOver);
    wireDashboardControls(features);
    host.failCredentials("The credential store is locked: unlock the keyring and try again");

    connectButton().click();

    await eventually(() =>
      expect(output.alerts).toEqual(["Could not disconnect: The credential store is locked: unlock the keyring and try again"]),
    );
    await eventually(() => expectDisconnectedLook());
    expect(pageState.credentials.accessToken).toBe("");
    expect(refreshTimers()).toEqual([]);
  });
});

describe("the settings modal", () => {
  test("Save Settings stores the trimmed fields, reloads and checks the connection", async () => {
    wireDashboardControls(features);
    byId("settings-modal").classList.remove("hidden");
    field("input-client-id").value = `  ${CLIENT_ID} `;
    field("input-client-secret").value = ` ${CLIENT_SECRET}`;
    field("input-broadcaster-name").value = " streamer ";
    field("input-broadcaster-id").value = "1000";

    byId("btn-save-settings").click();

    await eventually(() => expect(streamStatus().textContent).toBe("TWITCH AUTH INVALID"));
    expect(output.alerts).toEqual(["Settings saved successfully!"]);
    expect(byId("settings-modal").classList.contains("hidden")).toBe(true);
    expect(handedOver).toEqual(["loadRaidTargets"]);
    expect(pageState.credentials).toMatchObject({
      clientId: CLIENT_ID,
      clientSecret: CLIENT_SECRET,
      broadcasterName: "streamer",
      broadcasterId: "1000",
    });
    expect(host.credentials.get("twitch_client_secret")).toBe(CLIENT_SECRET);
  });

  test("Save Settings names a miscopied Client ID, stores nothing and stays on the field", async () => {
    wireDashboardControls(features);
    byId("settings-modal").classList.remove("hidden");
    field("input-client-id").value = `${CLIENT_ID} extra`;
    field("input-client-secret").value = CLIENT_SECRET;

    byId("btn-save-settings").click();

    await eventually(() => expect(output.alerts).toEqual([`Twitch Client ID: ${FIELD_HAS_SPACES} ${FIELD_FORM_HINT}`]));
    expect(byId("settings-modal").classList.contains("hidden")).toBe(false);
    expect(document.activeElement?.id).toBe("input-client-id");
    expect(host.credentials.size).toBe(0);
    expect(pageState.credentials.clientId ?? "").toBe("");
  });

  test("a credential store that does not answer is reported where Save was pressed", async () => {
    wireDashboardControls(features);
    byId("settings-modal").classList.remove("hidden");
    field("input-client-id").value = CLIENT_ID;
    field("input-client-secret").value = CLIENT_SECRET;
    host.failCredentials("The credential store did not answer: no keyring");

    byId("btn-save-settings").click();

    await eventually(() => expect(output.alerts).toEqual(["Could not save settings: The credential store did not answer: no keyring"]));
    expect(byId("settings-modal").classList.contains("hidden")).toBe(false);
    expect(field("input-client-secret").value).toBe(CLIENT_SECRET);
    expect(host.credentials.size).toBe(0);
  });

  test.each([
    { title: "without a channel name", name: "", clientId: CLIENT_ID, secret: CLIENT_SECRET, status: "Enter a channel name above first." },
    {
      title: "without the client credentials",
      name: "streamer",
      clientId: CLIENT_ID,
      secret: "",
      status: "Enter your Twitch Client ID and Client Secret first.",
    },
    {
      title: "for an unknown channel",
      name: "nobody_here",
      clientId: CLIENT_ID,
      secret: CLIENT_SECRET,
      status: "Broadcaster ID not found, please check the spelling.",
    },
    {
      title: "with a wrong secret",
      name: "streamer",
      clientId: CLIENT_ID,
      secret: "wrong",
      status: "Could not authenticate with Twitch — check your Client ID/Secret.",
    },
    { title: "for a known channel", name: " RaidBuddy ", clientId: CLIENT_ID, secret: CLIENT_SECRET, status: "Found: RaidBuddy (ID 3001)" },
  ])("looking up $title", async ({ name, clientId, secret, status }) => {
    wireDashboardControls(features);
    field("input-broadcaster-name").value = name;
    field("input-client-id").value = clientId;
    field("input-client-secret").value = secret;

    byId("btn-lookup-broadcaster-id").click();

    await eventually(() => expect(byId("lookup-broadcaster-id-status").textContent).toBe(status));
    expect(byId<HTMLButtonElement>("btn-lookup-broadcaster-id").disabled).toBe(false);
    if (status.startsWith("Found")) {
      expect(field("input-broadcaster-id").value).toBe("3001");
      expect(field("input-broadcaster-name").value).toBe("raidbuddy");
    }
    // Nothing is stored before Save Settings.
    expect(host.credentials.size).toBe(0);
    expect(host.inspect().prepare("SELECT COUNT(*) AS n FROM settings").get()).toEqual({ n: 0 });
  });
});
