// Viewer-mode bookmarks in the real page markup, against the real service (which looks the
// channels up at the fake Twitch) and the fake Twitch for the live status: the cache first, then
// the service's list, then live data; the form's local refusals; adding and removing with and
// without the service, and the queue that keeps what was done offline.

import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch, type FakeWorld } from "../fakes/twitch/fakeTwitch.mjs";
import { pageState, resetPageState, type ViewerChannel } from "../../pages/dashboard/page/pageState";
import {
  createViewerChannels,
  loadViewerChannels,
  refreshViewerChannels,
  removeViewerChannel,
  submitViewerChannelForm,
} from "../../pages/dashboard/viewerChannels/viewerChannelsFeature";
import { setClockForTests } from "../../pages/shell/clock";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { listQueuedServerRequests } from "../../pages/store/serverQueueStore";
import { loadViewerChannelCache, saveViewerChannelCache } from "../../pages/store/viewerChannelCache";
import { replayServerQueue } from "../../pages/serviceClient/replayServerQueue";
import { limitedSyncCall } from "../../pages/serviceClient/syncCall";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, loadPage } from "./pageFixtures";
import { removeServiceScratch, SERVICE_SKIP_REASON, serviceBinary, startService, type RunningService } from "./serviceFixtures";

const NOW_MS = 1_765_000_000_000;
const TOKEN = "test-access-token";

// What the list shows, entry by entry: bold name, then the live line.
const shownEntries = () =>
  [...byId("viewer-channels-list").querySelectorAll(".raid-target")].map(
    (entry) => `${entry.querySelector("strong")?.textContent} | ${entry.querySelector(".raid-target-details div")?.textContent}`,
  );
const banner = () => ({
  text: byId("viewer-response-message").textContent,
  hidden: byId("viewer-response-banner").classList.contains("hidden"),
});
const serviceLogins = async () => {
  const result = await limitedSyncCall("/desktopViewerChannels.php", { access_token: TOKEN, broadcaster_id: "1000", action: "list" });
  return ((result as { channels?: Array<{ channel_login: string }> }).channels ?? []).map((channel) => channel.channel_login).sort();
};

function bookmark(login: string, id: string, extra: Partial<ViewerChannel> = {}): ViewerChannel {
  return {
    channelId: id,
    channelLogin: login,
    displayName: login,
    profileImageUrl: "",
    title: "",
    gameName: "",
    isLive: false,
    viewerCount: 0,
    startedAt: "",
    addedAt: "",
    lastCheckedAt: "",
    ...extra,
  };
}

async function submit(text: string): Promise<void> {
  byId<HTMLInputElement>("input-viewer-channel").value = text;
  await submitViewerChannelForm();
}

describe.skipIf(!serviceBinary)(`viewer bookmarks${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`, () => {
  let twitch: FakeTwitch;
  let service: RunningService;
  let host: AuthHost;
  let consoleLines: string[];

  beforeEach(async () => {
    twitch = await startFakeTwitch({
      world: (world: FakeWorld) => {
        // Eleven channels to bookmark: the ten the service allows, and one more.
        const template = world.users[0]!;
        for (let n = 0; n < 11; n++) world.users.push({ ...template, id: `40${n}0`, login: `channel_${n}`, display_name: `Channel_${n}` });
      },
    });
    service = await startService(twitch);
    loadPage("index.html");
    resetPageState();
    clearDiagnosticLogForTests();
    host = await openAuthHost();
    Object.assign(host.host.build, {
      twitchIdentityUrl: twitch.identityUrl,
      twitchHelixUrl: twitch.helixUrl,
      serviceBaseUrl: service.baseUrl,
    });
    setClockForTests(createFakeClock(NOW_MS).clock);
    consoleLines = [];
    for (const method of ["log", "info", "warn", "error"] as const) {
      vi.spyOn(console, method).mockImplementation((...parts: unknown[]) => void consoleLines.push(parts.map(String).join(" ")));
    }
    await saveTwitchCredentials({
      clientId: "testclientid0123456789abcdefgh",
      clientSecret: "testclientsecret0123456789abcd",
      broadcasterId: "1000",
      broadcasterName: "streamer",
      accessToken: TOKEN,
      refreshToken: "test-refresh-token",
      expiresAt: 0,
    });
    pageState.credentials = await loadTwitchCredentials();
  });

  afterEach(async () => {
    setClockForTests(null);
    vi.restoreAllMocks();
    closeAuthHost();
    await service.stop();
    await twitch.close();
  });

  afterAll(removeServiceScratch);

  test("loading shows the cache, then the service's list all offline, then the live data", async () => {
    for (const login of ["raidbuddy", "viewerval", "vipvictor"]) await submit(login);
    // What an earlier start left in the cache.
    await saveViewerChannelCache("1000", [bookmark("zed_cached", "9999", { isLive: true, viewerCount: 5 })]);
    twitch.world.streams["3001"] = { viewer_count: 42 };
    twitch.world.streams["2003"] = { viewer_count: 7 };
    twitch.world.channels["2003"] = { ...twitch.world.channels["3001"], broadcaster_id: "2003", game_name: "" };
    pageState.viewerChannels = [];

    // The list as drawn at each step, seen by wrapping the service call.
    let drawnBeforeService: string[] = [];
    let drawnBeforeLive: string[] = [];
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      const address = String(input);
      if (address.includes("/desktopViewerChannels.php")) drawnBeforeService = shownEntries();
      if (address.includes("/streams")) drawnBeforeLive = shownEntries();
      return realFetch(input, init);
    });

    await loadViewerChannels();

    expect(drawnBeforeService).toEqual(["zed_cached | LIVE · 5 viewers"]);
    expect(drawnBeforeLive).toEqual(["raidbuddy | Offline", "viewerval | Offline", "vipvictor | Offline"]);
    expect(shownEntries()).toEqual(["RaidBuddy | LIVE · 42 viewers · Minecraft", "ViewerVal | LIVE · 7 viewers", "vipvictor | Offline"]);
    // The cache now holds the service's list with the live data, live first.
    expect((await loadViewerChannelCache("1000")).map((entry) => [entry.channelLogin, entry.isLive])).toEqual([
      ["raidbuddy", true],
      ["viewerval", true],
      ["vipvictor", false],
    ]);
  });

  test.each([
    { title: "a name of three characters", text: "abc", message: "Enter a valid Twitch channel name." },
    { title: "a name with a dash", text: "bad-name", message: "Enter a valid Twitch channel name." },
    { title: "a duplicate, in other case and with an at-sign", text: " @RaidBuddy ", message: "That channel is already bookmarked." },
  ])("$title is refused without asking the service", async ({ text, message }) => {
    pageState.viewerChannels = [bookmark("raidbuddy", "3001")];
    const requestsBefore = twitch.received.length;
    await submit(text);
    expect(banner()).toEqual({ text: message, hidden: false });
    expect(twitch.received.length).toBe(requestsBefore);
    expect(await serviceLogins()).toEqual([]);
  });

  test("a name in mixed case with an at-sign is bookmarked in lower case; the eleventh is refused locally", async () => {
    await submit("@Channel_0");
    expect(banner().text).toBe("CHANNEL_0 was bookmarked.");
    expect(byId<HTMLInputElement>("input-viewer-channel").value).toBe("");
    // Offline, so Twitch has not named it yet: the login name stands in.
    expect(shownEntries()).toEqual(["channel_0 | Offline"]);
    for (let n = 1; n < 10; n++) await submit(`channel_${n}`);
    expect(pageState.viewerChannels).toHaveLength(10);

    await submit("channel_10");
    expect(banner().text).toBe("You can save up to 10 channels. Remove one before adding another.");
    expect(await serviceLogins()).toHaveLength(10);
  });

  test("a channel Twitch does not know is refused by the service and not queued", async () => {
    await submit("nobody_here");
    expect(banner().text).toBe("Unable to add that channel. Check the name and try again.");
    expect(await listQueuedServerRequests()).toEqual([]);
  });

  test("a removal gives the service's list, whose entries show Offline until the next live check", async () => {
    twitch.world.streams["2003"] = { viewer_count: 7 };
    await submit("raidbuddy");
    await submit("viewerval");
    expect(shownEntries()).toContain("ViewerVal | LIVE · 7 viewers");

    createViewerChannels();
    byId("viewer-channels-list").querySelector<HTMLButtonElement>('button[data-channel-login="raidbuddy"]')?.click();
    await vi.waitFor(() => expect(banner().text).toBe("Bookmark removed."));
    expect(shownEntries()).toEqual(["viewerval | Offline"]);
    await refreshViewerChannels();
    expect(shownEntries()).toEqual(["ViewerVal | LIVE · 7 viewers"]);
  });

  test("offline: a removal takes effect at once, an addition waits; both are queued without the token and replayed in order", async () => {
    await submit("raidbuddy");
    await service.stop();
    await loadViewerChannels();
    expect(consoleLines.some((line) => line.startsWith("[ViewerChannelsSync] List failed, falling back to cache:"))).toBe(true);
    expect(shownEntries()).toEqual(["raidbuddy | Offline"]);

    await submit("viewerval");
    expect(banner().text).toBe("Currently offline — this will be added once reconnected.");
    expect(shownEntries()).toEqual(["raidbuddy | Offline"]);
    await removeViewerChannel("raidbuddy");
    expect(banner().text).toBe("Currently offline — this will be removed once reconnected.");
    expect(shownEntries()).toEqual(["NO BOOKMARKS YET | Add a channel above to keep an eye on it."]);
    expect(await loadViewerChannelCache("1000")).toEqual([]);

    const queued = await listQueuedServerRequests();
    expect(queued.map((item) => JSON.parse(item.payload) as Record<string, unknown>)).toEqual([
      { broadcaster_id: "1000", client_id: "testclientid0123456789abcdefgh", action: "add", channel_login: "viewerval" },
      { broadcaster_id: "1000", action: "remove", channel_login: "raidbuddy" },
    ]);
    expect(buildLogExcerpt(10)).toMatch(
      /viewer_channels.*Add request failed, queued: \S.*\n.*viewer_channels.*Remove request failed, queued: \S/,
    );

    await service.restart();
    await replayServerQueue(service.baseUrl, () => TOKEN);
    expect(await listQueuedServerRequests()).toEqual([]);
    expect(await serviceLogins()).toEqual(["viewerval"]);
    await loadViewerChannels();
    expect(shownEntries()).toEqual(["viewerval | Offline"]);
  });
});
