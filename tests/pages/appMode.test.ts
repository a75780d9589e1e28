// The operating modes against the real service (with its own cooldown off, since the page's
// clock is driven here) and the fake Twitch: the picker, the countdown, the RAID CONFIG lock, the
// ids Twitch requires on a moderated channel, and channel switches that overlap.

import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { createAppMode, type AppModeFeature } from "../../pages/dashboard/appMode/appModeFeature";
import { getAppModeState } from "../../pages/dashboard/appMode/appModeSync";
import { sendHeartbeat } from "../../pages/dashboard/service/heartbeat";
import { loadChannelInformation } from "../../pages/dashboard/streamInfo/channelInformationForm";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { wireDashboard } from "../../pages/dashboard/wiring";
import { computeInstallationHash } from "../../pages/serviceClient/installationHash";
import { fetchModeratedChannels } from "../../pages/twitch/helixApi";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { workingChannel } from "../../pages/dashboard/page/workingChannel";
import { runMemberAction } from "../../pages/dashboard/roster/memberActions";
import { setClockForTests } from "../../pages/shell/clock";
import { clearEventSubHandlersForTests } from "../../pages/twitch/eventSubHandlers";
import { stopEventSub } from "../../pages/twitch/eventSubSession";
import { resetEventSubStateForTests } from "../../pages/twitch/eventSubState";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost } from "./authFixtures";
import { answerDialogs, type AnsweredDialogs } from "./dialogFixtures";
import { byId, createFakeClock, loadPage, settle, type FakeClock } from "./pageFixtures";
import {
  removeServiceScratch,
  SERVICE_SKIP_REASON,
  serviceAdmin,
  serviceBinary,
  startService,
  type RunningService,
} from "./serviceFixtures";

const NOW_MS = 1_765_000_000_000;

describe.skipIf(!serviceBinary)(`operating modes${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`, () => {
  let twitch: FakeTwitch;
  let service: RunningService;
  let clock: FakeClock;
  let refreshedFor: string[];
  let appMode: AppModeFeature;
  let refreshGate: Promise<void> | null;
  let dialogs: AnsweredDialogs;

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
    dialogs = answerDialogs();
    await saveTwitchCredentials({
      clientId: "testclientid0123456789abcdefgh",
      clientSecret: "testclientsecret0123456789abcd",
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
  const storedMode = async () => {
    const answer = await getAppModeState(pageState.credentials);
    return answer.success ? (answer.state as { app_mode?: string }).app_mode : `no answer: ${JSON.stringify(answer)}`;
  };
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
    type Subscription = { type: string; condition: Record<string, string> };
    const onModeratedChannel = (): Subscription[] =>
      sessionChannels().filter((entry: Subscription) => entry.condition.broadcaster_user_id === "3001");
    const chatAndAutoMod = ["channel.chat.message", "channel.chat.message_delete", "automod.message.hold", "automod.message.update"];
    await twitch.waitFor(() => chatAndAutoMod.every((type) => onModeratedChannel().some((entry) => entry.type === type)) || null, {
      timeoutMs: 10_000,
      what: "the chat and AutoMod subscriptions on the moderated channel",
    });
    // Twitch takes the ban events only with the broadcaster's own token, so none of those is live.
    expect(onModeratedChannel().map((entry) => entry.condition.user_id ?? entry.condition.moderator_user_id)).toEqual(
      onModeratedChannel().map(() => "1000"),
    );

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

  test("choosing the mode already active sends nothing and starts no cooldown", async () => {
    await appMode.changeAppMode("streamer");
    expect(byId("app-mode-status").textContent).toBe("");
    expect(byId<HTMLSelectElement>("app-mode-select").value).toBe("streamer");
    expect(await storedMode()).toBe("streamer");
  });

  // The service runs without a cooldown of its own here, so a second request would be taken.
  test("a mode change during the cooldown shows the mode unchanged and sends no second request", async () => {
    await appMode.changeAppMode("viewer");
    clock.advance(10_000);
    byId<HTMLSelectElement>("app-mode-select").value = "moderator";
    await appMode.changeAppMode("moderator");
    expect(byId<HTMLSelectElement>("app-mode-select").value).toBe("viewer");
    expect(pageState.appMode.mode).toBe("viewer");
    // The countdown goes on rather than starting again.
    expect(byId("app-mode-status").textContent).toBe("Switching modes… please wait 20s.");
    expect(await storedMode()).toBe("viewer");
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
  describe("the moderated channel", () => {
    const pickerButton = (id: string) => document.querySelector<HTMLButtonElement>(`#moderator-picker-list button[data-target-id="${id}"]`);
    const navButton = (view: string) => byId("dashboard-nav").querySelector<HTMLButtonElement>(`.nav-button[data-view="${view}"]`);
    const changeChannel = () => byId<HTMLButtonElement>("btn-change-moderated-channel");
    const back = () => byId<HTMLButtonElement>("btn-close-moderator-picker");
    const isShown = (element: HTMLElement) => !element.classList.contains("hidden");

    beforeEach(() => {
      // A moderated channel whose display name is no login: Twitch tells the two apart.
      twitch.addUser({ id: "4242", login: "yukichan", display_name: "ゆきちゃん" });
      twitch.world.moderators["4242"] = ["1000"];
      // The page's own navigation, as the entry module binds it.
      wireDashboardControls(wireDashboard({ appMode }));
    });

    // Moderator mode on raidbuddy, with the lock of that choice run out.
    async function moderating(): Promise<void> {
      await appMode.changeAppMode("moderator");
      clock.advance(30_000);
      pickerButton("3001")?.click();
      await vi.waitFor(() => expect(refreshedFor.at(-1)).toBe("3001"));
      clock.advance(30_000);
    }

    test("CHANGE CHANNEL shows only in moderator mode and opens the picker with the channel worked on marked; BACK leaves it unchanged", async () => {
      expect(isShown(changeChannel())).toBe(false);
      await moderating();
      expect(isShown(changeChannel())).toBe(true);
      expect(changeChannel().getAttribute("aria-label")).toBe("Change the moderated channel");

      navButton("stream")?.click();
      await settle();
      expect(activeViews()).toEqual(["view-stream"]);
      changeChannel().click();
      await vi.waitFor(() => expect(pickerButton("4242")).not.toBeNull());
      expect(activeViews()).toEqual(["moderator-target-picker"]);
      expect(document.activeElement?.id).toBe("moderator-picker-heading");
      expect(isShown(back())).toBe(true);
      expect(pickerButton("3001")).toMatchObject({ textContent: "MODERATING", disabled: true });
      expect(pickerButton("3001")?.getAttribute("aria-current")).toBe("true");
      expect(pickerButton("4242")).toMatchObject({ textContent: "MODERATE", disabled: false });

      back().click();
      await settle();
      expect(activeViews()).toEqual(["view-stream"]);
      expect(navButton("stream")?.classList.contains("active")).toBe(true);
      expect(workingChannel(pageState)).toEqual({ id: "3001", name: "raidbuddy" });

      // Another navigation button leaves it just as well.
      changeChannel().click();
      await vi.waitFor(() => expect(pickerButton("4242")).not.toBeNull());
      navButton("main")?.click();
      await settle();
      expect(activeViews()).toEqual(["view-main"]);
      expect(workingChannel(pageState).id).toBe("3001");
    });

    test("a channel chosen through CHANGE CHANNEL is locked for 30 s; the channel moderated stays marked after the lock", async () => {
      await moderating();
      changeChannel().click();
      await vi.waitFor(() => expect(pickerButton("4242")).not.toBeNull());
      pickerButton("4242")?.click();
      await vi.waitFor(() => expect(refreshedFor.at(-1)).toBe("4242"));
      expect(activeViews()).toEqual(["view-main"]);
      expect(byId("display-channel-name").textContent).toBe("YUKICHAN");
      expect(byId("app-mode-status").textContent).toBe("Switching modes… please wait 30s.");

      changeChannel().click();
      await vi.waitFor(() => expect(pickerButton("3001")).not.toBeNull());
      expect(pickerButton("4242")).toMatchObject({ textContent: "MODERATING", disabled: true });
      expect(pickerButton("3001")?.disabled).toBe(true);
      // A choice made anyway (the button is only disabled) is not sent.
      await appMode.chooseModeratorTarget("3001", "raidbuddy");
      expect(await getAppModeState(pageState.credentials)).toMatchObject({ success: true, state: { target_broadcaster_id: "4242" } });

      clock.advance(30_000);
      expect(byId("app-mode-status").textContent).toBe("");
      expect(pickerButton("3001")?.disabled).toBe(false);
      expect(pickerButton("4242")?.disabled).toBe(true);
    });

    test("without a valid target no navigation button takes the picker away, and BACK is not offered", async () => {
      await appMode.changeAppMode("moderator");
      expect(activeViews()).toEqual(["moderator-target-picker"]);
      expect(isShown(back())).toBe(false);
      for (const view of ["main", "raid", "stream", "settings"]) {
        navButton(view)?.click();
        await settle();
        expect(activeViews()).toEqual(["moderator-target-picker"]);
      }
      expect(document.querySelectorAll("#dashboard-nav .nav-button.active")).toHaveLength(0);
      expect(byId("moderator-picker-status").textContent).toBe(
        "Choose a channel to moderate first, or change the MODE to work on your own channel.",
      );
      expect(dialogs.notices).toEqual([]);

      // CHANGE CHANNEL reads the list again but offers no way back either.
      changeChannel().click();
      await vi.waitFor(() => expect(pickerButton("4242")).not.toBeNull());
      expect(isShown(back())).toBe(false);

      // Leaving moderator mode gives the navigation back.
      clock.advance(30_000);
      await appMode.changeAppMode("streamer");
      navButton("stream")?.click();
      await settle();
      expect(activeViews()).toEqual(["view-stream"]);
      expect(isShown(changeChannel())).toBe(false);
    });

    test("a failed read while changing keeps the channel worked on and can be left; a read without it drops it", async () => {
      await moderating();
      twitch.failNext({ method: "GET", path: "/helix/moderation/channels", status: 500, message: "Internal Server Error" });
      changeChannel().click();
      await vi.waitFor(() => expect(document.getElementById("btn-retry-moderator-picker")).not.toBeNull());
      expect(byId("moderator-picker-status").textContent).toMatch(/^Unable to load your moderated channels from Twitch \(HTTP 500: /);
      expect(workingChannel(pageState).id).toBe("3001");
      expect(isShown(back())).toBe(true);

      twitch.world.moderators["3001"] = [];
      byId("btn-retry-moderator-picker").click();
      await vi.waitFor(() => expect(pickerButton("4242")).not.toBeNull());
      expect(pageState.appMode).toMatchObject({ mode: "moderator", targetBroadcasterId: null });
      expect(isShown(back())).toBe(false);
      expect(pickerButton("3001")).toBeNull();
    });

    test("a channel with a non-Latin display name shows that name and is moderated, pinged and looked up by its login", async () => {
      pageState.installationHash = await computeInstallationHash();
      await appMode.changeAppMode("moderator");
      clock.advance(30_000);
      const entry = pickerButton("4242")?.closest(".raid-target");
      expect(entry?.querySelector("strong")?.textContent).toBe("ゆきちゃん");
      expect(entry?.querySelector(".raid-target-details div")?.textContent).toBe("yukichan");
      expect(pickerButton("4242")?.getAttribute("aria-label")).toBe("Moderate the channel ゆきちゃん");

      pickerButton("4242")?.click();
      await vi.waitFor(() => expect(refreshedFor.at(-1)).toBe("4242"));
      expect(byId("moderator-picker-status").textContent).toBe("");
      expect(pageState.appMode).toEqual({ mode: "moderator", targetBroadcasterId: "4242", targetChannelName: "yukichan" });
      expect(byId("display-channel-name").textContent).toBe("YUKICHAN");

      await sendHeartbeat();
      const installations = (await serviceAdmin(service, "list-installations", "--user", "1000"))
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line) as Record<string, unknown>);
      expect(installations).toMatchObject([{ broadcaster_id: "4242", broadcaster_name: "yukichan" }]);

      await loadChannelInformation();
      expect(twitch.requests("GET", "/users").map((request: { query: URLSearchParams }) => request.query.get("login"))).toContain(
        "yukichan",
      );
    });

    test("an answer without logins falls back to the lower-cased display name", async () => {
      twitch.failNext({
        method: "GET",
        path: "/helix/moderation/channels",
        status: 200,
        body: JSON.stringify({ data: [{ broadcaster_id: "3001", broadcaster_name: "RaidBuddy" }], pagination: {} }),
      });
      const { clientId, accessToken, broadcasterId } = pageState.credentials;
      expect(await fetchModeratedChannels(clientId, accessToken, broadcasterId)).toEqual({
        channels: [{ broadcasterId: "3001", broadcasterName: "raidbuddy", displayName: "RaidBuddy" }],
        error: null,
      });
    });
  });
});
