// Raid targets in the real page markup, against the real service (which looks the channels up at
// the fake Twitch) and the fake Twitch for the live status: the cache first, then the service's
// list, then live data; the legacy list's migration; the form's local refusals and the service's;
// removing with and without the service, and the queue that keeps what was done offline; how
// both lists draw a target.

import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch, type FakeWorld } from "../fakes/twitch/fakeTwitch.mjs";
import { pageState, resetPageState, type RaidTarget } from "../../pages/dashboard/page/pageState";
import { onRaidListClicks, renderRaidTargets } from "../../pages/dashboard/raids/raidTargetLists";
import {
  loadRaidTargets,
  refreshRaidTargets,
  removeRaidTarget,
  resetRaidTargetsForTests,
  submitRaidTargetForm,
} from "../../pages/dashboard/raids/raidTargetsFeature";
import { setClockForTests } from "../../pages/shell/clock";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { loadRaidTargetCache, saveRaidTargetCache } from "../../pages/store/raidTargetCache";
import { listQueuedServerRequests } from "../../pages/store/serverQueueStore";
import { setSetting } from "../../pages/store/settingsStore";
import { replayServerQueue } from "../../pages/serviceClient/replayServerQueue";
import { limitedSyncCall } from "../../pages/serviceClient/syncCall";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, loadPage } from "./pageFixtures";
import { removeServiceScratch, SERVICE_SKIP_REASON, serviceBinary, startService, type RunningService } from "./serviceFixtures";

const NOW_MS = Date.parse("2026-12-15T12:00:00Z");
const TOKEN = "test-access-token";

function target(channelName: string, targetUserId: string, extra: Partial<RaidTarget> = {}): RaidTarget {
  return {
    targetUserId,
    channelName,
    displayName: channelName,
    profileImageUrl: "",
    targetChannelTitle: "",
    gameName: "",
    language: "",
    isLive: false,
    viewerCount: 0,
    startedAt: "",
    lastUpdatedAt: "",
    ...extra,
  };
}

// What each list shows, entry by entry: bold name, then the other lines.
const entriesOf = (listId: string, entrySelector: string) =>
  [...byId(listId).querySelectorAll(entrySelector)].map((entry) =>
    [...entry.querySelectorAll("strong, .raid-config-details > div, .raid-target-details > div, .raid-status")]
      .map((part) => part.textContent)
      .join(" | "),
  );
const configEntries = () => entriesOf("raid-config-targets", ".raid-config-target, .raid-config-empty");
const mainEntries = () => entriesOf("raid-targets", ".raid-target");
const banner = () => ({
  text: byId("raid-response-message").textContent,
  hidden: byId("raid-response-banner").classList.contains("hidden"),
});

describe("drawing the raid targets", () => {
  const checkedAt = "2026-12-15T11:58:00Z";
  const checkedTime = new Date(checkedAt).toLocaleTimeString();

  beforeEach(() => {
    loadPage("index.html");
    resetPageState();
    setClockForTests(createFakeClock(NOW_MS).clock);
  });
  afterEach(() => setClockForTests(null));

  test("an empty list shows the placeholders, with a disabled RAID button on MAIN", () => {
    renderRaidTargets();
    expect(configEntries()).toEqual([""]);
    expect(byId("raid-config-targets").textContent).toBe("Add channels above to create your local raid target list.");
    expect(mainEntries()).toEqual(["RAID TARGETS | Configure your saved channels in Raid Config."]);
    expect(byId("raid-targets").querySelector<HTMLButtonElement>(".raid-button")?.disabled).toBe(true);
  });

  test.each([
    {
      title: "live with category, language and title, for 2 h 5 min",
      entry: target("raidbuddy", "3001", {
        displayName: "RaidBuddy",
        isLive: true,
        viewerCount: 42,
        gameName: "Minecraft",
        language: "EN",
        targetChannelTitle: "Speedruns",
        startedAt: new Date(NOW_MS - (2 * 3600 + 5 * 60 + 30) * 1000).toISOString(),
        lastUpdatedAt: checkedAt,
      }),
      config: "RAIDBUDDY | Minecraft · EN · 42 viewers | Speedruns | Stream Duration: 2h 5m | ONLINE",
      main: ["RAIDBUDDY | Minecraft · EN · 42 viewers | Speedruns"],
    },
    {
      title: "live without category or language",
      entry: target("viewerval", "2003", { isLive: true, viewerCount: 7, lastUpdatedAt: checkedAt }),
      config: "VIEWERVAL | 7 viewers | ONLINE",
      main: ["VIEWERVAL | 7 viewers"],
    },
    {
      title: "offline",
      entry: target("vipvictor", "2002", { lastUpdatedAt: checkedAt }),
      config: `VIPVICTOR | OFFLINE · Last checked ${checkedTime} | OFFLINE`,
      main: ["NO LIVE RAID TARGETS | Saved offline targets remain available in Raid Config."],
    },
    {
      title: "never updated",
      entry: target("newbie_nick", "2004"),
      config: "NEWBIE_NICK | Target information has not been updated. | OFFLINE",
      main: ["NO LIVE RAID TARGETS | Saved offline targets remain available in Raid Config."],
    },
  ])("a target $title", ({ entry, config, main }) => {
    pageState.raidTargets = [entry];
    renderRaidTargets();
    expect(configEntries()).toEqual([config]);
    expect(mainEntries()).toEqual(main);
    expect(byId("raid-config-targets").querySelector<HTMLElement>(".raid-target-remove")?.dataset.raidTarget).toBe(entry.channelName);
  });

  test("a profile picture that fails to load leaves the neutral avatar in both lists", () => {
    onRaidListClicks(
      () => undefined,
      () => undefined,
    );
    pageState.raidTargets = [
      target("raidbuddy", "3001", { isLive: true, profileImageUrl: "https://img.example/gone.png", lastUpdatedAt: checkedAt }),
    ];
    renderRaidTargets();
    const images = [...document.querySelectorAll<HTMLImageElement>("#raid-targets img, #raid-config-targets img")];
    expect(images).toHaveLength(2);
    for (const image of images) image.dispatchEvent(new Event("error"));
    const avatars = [...document.querySelectorAll("#raid-targets .raid-avatar, #raid-config-targets .raid-config-avatar")];
    expect(avatars.map((avatar) => [avatar.textContent, avatar.querySelector("img")])).toEqual([
      ["?", null],
      ["?", null],
    ]);
  });

  test("RAID buttons: a live target while the channel is offline is disabled; a profile image gets its alternative text", () => {
    pageState.raidTargets = [
      target("raidbuddy", "3001", { isLive: true, profileImageUrl: "https://img.example/a.png", lastUpdatedAt: checkedAt }),
    ];
    renderRaidTargets();
    const button = byId("raid-targets").querySelector<HTMLButtonElement>(".raid-button");
    expect({ disabled: button?.disabled, title: button?.title }).toEqual({ disabled: true, title: "You must be live to start a raid" });
    expect(byId("raid-config-targets").querySelector("img")?.getAttribute("alt")).toBe("raidbuddy profile");

    pageState.isChannelLive = true;
    renderRaidTargets();
    const enabled = byId("raid-targets").querySelector<HTMLButtonElement>(".raid-button");
    expect({ disabled: enabled?.disabled, id: enabled?.dataset.targetUserId, login: enabled?.dataset.targetLogin }).toEqual({
      disabled: false,
      id: "3001",
      login: "raidbuddy",
    });
  });
});

describe.skipIf(!serviceBinary)(`raid targets with the service${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`, () => {
  let twitch: FakeTwitch;
  let service: RunningService;
  let host: AuthHost;
  let consoleLines: string[];

  const serviceNames = async () => {
    const result = await limitedSyncCall("/desktopRaidTargets.php", { access_token: TOKEN, broadcaster_id: "1000", action: "list" });
    return ((result as { targets?: Array<{ target_channel_name: string }> }).targets ?? [])
      .map((entry) => entry.target_channel_name)
      .sort();
  };
  const submit = async (text: string) => {
    byId<HTMLInputElement>("input-raid-target").value = text;
    await submitRaidTargetForm();
  };

  beforeEach(async () => {
    twitch = await startFakeTwitch({
      world: (world: FakeWorld) => {
        // Eleven channels to add: the ten the service allows, and one more.
        const template = world.users[0]!;
        for (let n = 0; n < 11; n++) world.users.push({ ...template, id: `40${n}0`, login: `channel_${n}`, display_name: `Channel_${n}` });
      },
    });
    service = await startService(twitch);
    loadPage("index.html");
    resetPageState();
    resetRaidTargetsForTests();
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
    pageState.isChannelLive = true;
  });

  afterEach(async () => {
    setClockForTests(null);
    vi.restoreAllMocks();
    closeAuthHost();
    await service.stop();
    await twitch.close();
  });

  afterAll(removeServiceScratch);

  test("loading shows the cache, then the service's list in its order, which a refresh with live data keeps", async () => {
    await submit("raidbuddy");
    await submit("vipvictor");
    await saveRaidTargetCache("1000", [
      target("zed_cached", "9999", { isLive: true, viewerCount: 5, lastUpdatedAt: "2026-12-15T11:00:00Z" }),
    ]);
    twitch.world.streams["2002"] = { viewer_count: 42, started_at: "2026-12-15T10:00:00Z", title: "Late night" };
    pageState.raidTargets = [];

    let drawnBeforeService: string[] = [];
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      if (String(input).includes("/desktopRaidTargets.php")) drawnBeforeService = mainEntries();
      return realFetch(input, init);
    });
    await loadRaidTargets();
    expect(drawnBeforeService).toEqual(["ZED_CACHED | 5 viewers"]);
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["raidbuddy", "vipvictor"]);

    await refreshRaidTargets();
    expect(mainEntries()).toEqual(["VIPVICTOR | EN · 42 viewers | Late night"]);
    const [offline, live] = configEntries();
    expect(offline).toMatch(/^RAIDBUDDY \| OFFLINE · Last checked \S.* \| OFFLINE$/);
    expect(live).toBe("VIPVICTOR | EN · 42 viewers | Late night | Stream Duration: 2h 0m | ONLINE");
    // The cache holds the live data too; it gives them back live first.
    expect((await loadRaidTargetCache("1000")).map((entry) => [entry.channelName, entry.isLive, entry.viewerCount])).toEqual([
      ["vipvictor", true, 42],
      ["raidbuddy", false, 0],
    ]);
  });

  test("an empty service list moves the legacy list there once per page; a later start sends it again", async () => {
    await setSetting("raid_targets_1000", JSON.stringify([{ channelName: "raidbuddy" }, { nothing: 1 }, { channelName: "viewerval" }]));
    await loadRaidTargets();
    expect(consoleLines).toContain("[RaidConfig] Migrating 3 local raid target(s) to the server...");
    expect(await serviceNames()).toEqual(["raidbuddy", "viewerval"]);
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["raidbuddy", "viewerval"]);

    // Emptied on the service: this page does not migrate again, a new page does.
    for (const name of ["raidbuddy", "viewerval"]) await removeRaidTarget(name);
    await loadRaidTargets();
    expect(await serviceNames()).toEqual([]);
    resetRaidTargetsForTests();
    await loadRaidTargets();
    expect(await serviceNames()).toEqual(["raidbuddy", "viewerval"]);
  });

  test.each([
    { title: "a name of three characters", text: "abc", message: "Enter a valid Twitch channel name." },
    { title: "a name with a hyphen", text: "bad-name", message: "Enter a valid Twitch channel name." },
    { title: "a duplicate in other case with an at-sign", text: " @RaidBuddy ", message: "That channel is already a raid target." },
  ])("$title is refused without asking the service", async ({ text, message }) => {
    pageState.raidTargets = [target("raidbuddy", "3001")];
    await submit(text);
    expect(banner()).toEqual({ text: message, hidden: false });
    expect(await serviceNames()).toEqual([]);
  });

  test("a live target added in mixed case shows at once with an enabled RAID button; the eleventh is refused locally", async () => {
    twitch.world.streams["3001"] = { viewer_count: 42 };
    await submit("  @RaidBuddy ");
    expect(banner().text).toBe("RAIDBUDDY was added as a raid target.");
    expect(byId<HTMLInputElement>("input-raid-target").value).toBe("");
    expect(byId("raid-targets").querySelector<HTMLButtonElement>('.raid-button[data-target-user-id="3001"]')?.disabled).toBe(false);

    for (let n = 0; n < 9; n++) await submit(`channel_${n}`);
    expect(pageState.raidTargets).toHaveLength(10);
    // Adding took nothing from the live target already shown.
    expect(mainEntries()).toEqual(["RAIDBUDDY | Minecraft · EN · 42 viewers | Speedruns"]);
    await submit("channel_9");
    expect(banner().text).toBe("You can save up to 10 raid targets. Remove one before adding another.");
    expect(await serviceNames()).toHaveLength(10);
  });

  test.each([
    {
      title: "a channel Twitch does not know",
      prepare: () => undefined,
      name: "nobody_here",
      message: "Twitch could not find that channel. Check the channel name and try again.",
    },
    {
      title: "Twitch unreachable for the service",
      prepare: () => twitch.failNext({ path: "/helix/users", status: 503 }),
      name: "viewerval",
      message: "Unable to reach Twitch right now. Please try again shortly.",
    },
    {
      title: "the service's own limit, reached from elsewhere",
      prepare: async () => {
        for (let n = 0; n < 10; n++) {
          await limitedSyncCall("/desktopRaidTargets.php", {
            access_token: TOKEN,
            broadcaster_id: "1000",
            action: "add",
            target_channel_name: `channel_${n}`,
          });
        }
      },
      name: "viewerval",
      message: "You can save up to 10 raid targets. Remove one before adding another.",
    },
  ])("$title: the service's refusal is shown and nothing is queued", async ({ prepare, name, message }) => {
    await prepare();
    await submit(name);
    expect(banner().text).toBe(message);
    expect(consoleLines.some((line) => line.startsWith("[RaidConfig] Add failed, reason:"))).toBe(true);
    expect(await listQueuedServerRequests()).toEqual([]);
  });

  test("the X button removes through the service", async () => {
    await submit("raidbuddy");
    await submit("viewerval");
    onRaidListClicks(() => undefined, removeRaidTarget);
    byId("raid-config-targets").querySelector<HTMLButtonElement>('button[data-raid-target="raidbuddy"]')?.click();
    await vi.waitFor(() => expect(banner().text).toBe("Raid target removed."));
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["viewerval"]);
    expect(await serviceNames()).toEqual(["viewerval"]);
  });

  test("offline: a removal takes effect at once, an addition waits; both are queued without the token and replayed in order", async () => {
    await submit("raidbuddy");
    await service.stop();
    await loadRaidTargets();
    expect(consoleLines.some((line) => line.startsWith("[RaidTargetsSync] List failed, falling back to cache:"))).toBe(true);
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["raidbuddy"]);

    await submit("viewerval");
    expect(banner().text).toBe("Currently offline — this will be added once reconnected.");
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["raidbuddy"]);
    await removeRaidTarget("raidbuddy");
    expect(banner().text).toBe("Currently offline — this will be removed once reconnected.");
    expect(configEntries()).toEqual([""]);
    expect(await loadRaidTargetCache("1000")).toEqual([]);

    const queued = await listQueuedServerRequests();
    expect(queued.map((item) => JSON.parse(item.payload) as Record<string, unknown>)).toEqual([
      {
        broadcaster_id: "1000",
        broadcaster_name: "streamer",
        client_id: "testclientid0123456789abcdefgh",
        action: "add",
        target_channel_name: "viewerval",
      },
      { broadcaster_id: "1000", action: "remove", target_channel_name: "raidbuddy" },
    ]);
    expect(buildLogExcerpt(10)).toMatch(
      /raid_targets.*Add request failed, queued: \S.*\n.*raid_targets.*Remove request failed, queued: \S/,
    );

    await service.restart();
    await replayServerQueue(service.baseUrl, () => TOKEN);
    expect(await listQueuedServerRequests()).toEqual([]);
    expect(await serviceNames()).toEqual(["viewerval"]);
    await refreshRaidTargets();
    expect(pageState.raidTargets.map((entry) => entry.channelName)).toEqual(["viewerval"]);
  });
});
