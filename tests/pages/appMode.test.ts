// The operating modes against the real service (with its own cooldown off, since the page's
// clock is driven here) and the fake Twitch: the picker, the countdown, the RAID CONFIG lock, the
// ids Twitch requires on a moderated channel, and channel switches that overlap.

import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { createAppMode, type AppModeFeature } from "../../pages/dashboard/appMode/appModeFeature";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { workingChannel } from "../../pages/dashboard/page/workingChannel";
import { runMemberAction } from "../../pages/dashboard/roster/memberActions";
import { setClockForTests } from "../../pages/shell/clock";
import { clearEventSubHandlersForTests } from "../../pages/twitch/eventSubHandlers";
import { stopEventSub } from "../../pages/twitch/eventSubSession";
import { resetEventSubStateForTests } from "../../pages/twitch/eventSubState";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost } from "./authFixtures";
import { byId, createFakeClock, loadPage, type FakeClock } from "./pageFixtures";
import { removeServiceScratch, SERVICE_SKIP_REASON, serviceBinary, startService, type RunningService } from "./serviceFixtures";

const NOW_MS = 1_765_000_000_000;

describe.skipIf(!serviceBinary)(`operating modes${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`, () => {
  let twitch: FakeTwitch;
  let service: RunningService;
  let clock: FakeClock;
  let refreshedFor: string[];
  let appMode: AppModeFeature;
  let refreshGate: Promise<void> | null;

  beforeEach(async () => {
    twitch = await startFakeTwitch({
      world: (world: { moderators: Record<string, string[]> }) => void (world.moderators["3001"] = ["1000"]),
    });
    service = await startService(twitch, ["--mode-cooldown-seconds", "0"]);
    loadPage("index.html");
    resetPageState();
    clearEventSubHandlersForTests();
    const host = await openAuthHost();
    Object.assign(host.host.build, {
      twitchIdentityUrl: twitch.identityUrl,
      twitchHelixUrl: twitch.helixUrl,
      twitchEventSubUrl: twitch.eventSubUrl,
      serviceBaseUrl: service.baseUrl,
    });
    clock = createFakeClock(NOW_MS);
    setClockForTests(clock.clock);
    for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
    vi.spyOn(window, "alert").mockImplementation(() => {});
    vi.spyOn(window, "confirm").mockImplementation(() => true);
    await saveTwitchCredentials({
      clientId: "test-client-id",
      clientSecret: "test-client-secret",
      broadcasterId: "1000",
      broadcasterName: "streamer",
      accessToken: "test-access-token",
      refreshToken: "test-refresh-token",
      expiresAt: 0,
    });
    pageState.credentials = await loadTwitchCredentials();
    refreshedFor = [];
    refreshGate = null;
    appMode = createAppMode({
      refreshDashboard: async () => {
        await refreshGate;
        refreshedFor.push(workingChannel(pageState).id);
      },
    });
  });

  afterEach(async () => {
    stopEventSub();
    resetEventSubStateForTests();
    setClockForTests(null);
    vi.restoreAllMocks();
    closeAuthHost();
    await service.stop();
    await twitch.close();
  });

  afterAll(removeServiceScratch);

  const activeViews = () => [...document.querySelectorAll(".dashboard-view.active")].map((view) => view.id);
  const raidButton = () => byId<HTMLButtonElement>("nav-button-raid");
  const moderateButton = () => document.querySelector<HTMLButtonElement>('#moderator-picker-list button[data-target-id="3001"]');
  const sessionChannels = () => twitch.world.eventSubSubscriptions.filter((entry: { status: string }) => entry.status === "enabled");

  test("moderator mode without a target shows the locked picker; a chosen channel moves everything there and acts as the user", async () => {
    await appMode.restoreAppMode();
    expect(activeViews()).toEqual(["view-main"]);
    expect(refreshedFor).toEqual(["1000"]);

    await appMode.changeAppMode("moderator");

    expect(activeViews()).toEqual(["moderator-target-picker"]);
    expect(document.querySelectorAll("#dashboard-nav .nav-button.active")).toHaveLength(0);
    expect(moderateButton()).toMatchObject({ disabled: true, textContent: "MODERATE" });
    expect(byId("app-mode-status").textContent).toBe("Switching modes… please wait 30s.");
    expect(byId<HTMLSelectElement>("app-mode-select").disabled).toBe(true);
    expect(raidButton().disabled).toBe(true);
    expect(raidButton().classList.contains("nav-disabled")).toBe(true);
    clock.advance(1_500);
    expect(byId("app-mode-status").textContent).toBe("Switching modes… please wait 29s.");
    clock.advance(28_500);
    expect(byId("app-mode-status").textContent).toBe("");
    expect(moderateButton()?.disabled).toBe(false);

    moderateButton()?.click();
    await vi.waitFor(() => expect(refreshedFor.at(-1)).toBe("3001"));
    expect(byId("display-channel-name").textContent).toBe("RAIDBUDDY");
    expect(activeViews()).toEqual(["view-main"]);
    await twitch.waitFor(
      () =>
        sessionChannels().filter((entry: { condition: Record<string, string> }) => entry.condition.broadcaster_user_id === "3001")
          .length === 4,
      {
        timeoutMs: 10_000,
        // Twitch takes the ban events only with the broadcaster's own token.
        what: "the chat and AutoMod subscriptions on the moderated channel",
      },
    );
    const conditions = sessionChannels()
      .filter((entry: { condition: Record<string, string> }) => entry.condition.broadcaster_user_id === "3001")
      .map((entry: { condition: Record<string, string> }) => entry.condition);
    expect(conditions.map((condition: Record<string, string>) => condition.user_id ?? condition.moderator_user_id)).toEqual([
      "1000",
      "1000",
      "1000",
      "1000",
    ]);

    const ban = document.createElement("button");
    Object.assign(ban.dataset, { memberAction: "ban", userId: "2003", userName: "ViewerVal" });
    await runMemberAction(ban, {});
    const banRequest = twitch.requests("POST", "/moderation/bans").at(-1);
    expect(Object.fromEntries(banRequest?.query ?? [])).toEqual({ broadcaster_id: "3001", moderator_id: "1000" });
  }, 30_000);

  test("leaving moderator mode closes RAID CONFIG for 60 s and opens it again by itself", async () => {
    await appMode.changeAppMode("moderator");
    clock.advance(30_000);
    expect(raidButton().disabled).toBe(true);

    await appMode.changeAppMode("streamer");
    expect(raidButton().disabled).toBe(true);
    expect(activeViews()).toEqual(["view-main"]);
    clock.advance(59_999);
    expect(raidButton().disabled).toBe(true);
    clock.advance(1);
    expect(raidButton().disabled).toBe(false);
    expect(raidButton().classList.contains("nav-disabled")).toBe(false);
  });

  test.each([
    {
      title: "choosing the mode already active sends nothing and starts no cooldown",
      run: (f: AppModeFeature) => f.changeAppMode("streamer"),
      status: "",
    },
    {
      title: "a mode change during the cooldown is put back",
      run: async (f: AppModeFeature) => {
        await f.changeAppMode("viewer");
        byId<HTMLSelectElement>("app-mode-select").value = "moderator";
        await f.changeAppMode("moderator");
      },
      status: "Switching modes… please wait 30s.",
    },
  ])("$title", async ({ run, status }) => {
    await run(appMode);
    expect(byId("app-mode-status").textContent).toBe(status);
    expect(byId<HTMLSelectElement>("app-mode-select").value).toBe(pageState.appMode.mode);
  });

  test("viewer mode opens the VIEWER view with no navigation button active and loads the bookmarks on the own channel", async () => {
    let bookmarkLoads = 0;
    const withBookmarks = createAppMode({
      refreshDashboard: () => void refreshedFor.push(workingChannel(pageState).id),
      loadViewerChannels: () => void bookmarkLoads++,
    });
    await withBookmarks.changeAppMode("viewer");
    expect(activeViews()).toEqual(["view-viewer"]);
    expect(document.querySelectorAll("#dashboard-nav .nav-button.active")).toHaveLength(0);
    expect([bookmarkLoads, refreshedFor]).toEqual([1, ["1000"]]);
    expect(raidButton().disabled).toBe(false);
  });

  test("a target the user does not moderate is refused in the picker and the cooldown ends", async () => {
    await appMode.chooseModeratorTarget("2002", "vipvictor");
    expect(byId("moderator-picker-status").textContent).toBe("Twitch no longer lists you as a moderator of that channel.");
    expect(byId("app-mode-status").textContent).toBe("");
    expect(pageState.appMode.mode).toBe("streamer");
  });

  test("a switch asked for while another runs ends with the session and the roster on the latest channel", async () => {
    twitch.world.moderators["3001"] = ["1000"];
    let release: () => void = () => {};
    refreshGate = new Promise((resolve) => (release = resolve));
    pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    const first = appMode.applyAppMode();
    await vi.waitFor(() => expect(twitch.eventSub.sessions.length).toBeGreaterThan(0));
    pageState.appMode = { mode: "streamer", targetBroadcasterId: null, targetChannelName: null };
    const second = appMode.applyAppMode();
    release();
    await Promise.all([first, second]);
    expect(refreshedFor.at(-1)).toBe("1000");
    expect(byId("display-channel-name").textContent).toBe("STREAMER");
    await twitch.waitFor(
      () =>
        sessionChannels().some((entry: { condition: Record<string, string> }) => entry.condition.broadcaster_user_id === "1000") || null,
      {
        timeoutMs: 10_000,
        what: "a subscription on the own channel",
      },
    );
    const live = twitch.eventSub.sessions.filter((session: { status: string }) => session.status === "connected");
    expect(live).toHaveLength(1);
  });
});
