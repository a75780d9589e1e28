// Raiding from the MAIN view against the fake Twitch, on the real page markup with a fake clock:
// the RAID buttons' states, a raid started and counted down, a second click, cancelling, the
// raid status read (which Twitch does not offer, so it is refused by default) and a disconnect.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pageState, resetPageState, type RaidTarget } from "../../pages/dashboard/page/pageState";
import {
  cancelActiveRaid,
  checkActiveRaid,
  launchRaid,
  resetRaidExecutionForTests,
  stopRaidCountdown,
} from "../../pages/dashboard/raids/raidExecution";
import { onRaidListClicks, renderRaidTargets } from "../../pages/dashboard/raids/raidTargetLists";
import { setClockForTests } from "../../pages/shell/clock";
import { emptyTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { CHANNEL, CLIENT_ID, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";
import { byId, createFakeClock, loadPage, type FakeClock } from "./pageFixtures";

const NOW_MS = Date.parse("2026-12-15T12:00:00Z");
const iso = (ms: number) => new Date(ms).toISOString();

function target(channelName: string, targetUserId: string, isLive: boolean): RaidTarget {
  return {
    targetUserId,
    channelName,
    displayName: channelName,
    profileImageUrl: "",
    targetChannelTitle: "",
    gameName: "",
    language: "",
    isLive,
    viewerCount: isLive ? 12 : 0,
    startedAt: "",
    lastUpdatedAt: iso(NOW_MS),
  };
}

const banner = () => ({
  hidden: byId("raid-active-banner").classList.contains("hidden"),
  target: byId("raid-active-target").textContent,
  countdown: byId("raid-active-countdown").textContent,
  viewers: byId("raid-active-viewers").textContent,
});
const response = () => byId("raid-response-message").textContent;
const raidButtons = () =>
  [...byId("raid-targets").querySelectorAll<HTMLButtonElement>("button.raid-button")].map((button) => ({
    disabled: button.disabled,
    title: button.title,
    userId: button.dataset.targetUserId ?? null,
  }));

describe("raid execution", () => {
  let fixture: HelixFixture;
  let clock: FakeClock;
  let consoleErrors: unknown[][];
  const raidPosts = () => fixture.twitch.requests("POST", "/raids");

  beforeEach(async () => {
    fixture = await startHelixFixture();
    loadPage("index.html");
    resetPageState();
    resetRaidExecutionForTests();
    clock = createFakeClock(NOW_MS);
    setClockForTests(clock.clock);
    consoleErrors = [];
    vi.spyOn(console, "error").mockImplementation((...parts: unknown[]) => void consoleErrors.push(parts));
    vi.spyOn(console, "debug").mockImplementation(() => {});
    pageState.credentials = {
      ...emptyTwitchCredentials(),
      clientId: CLIENT_ID,
      accessToken: TOKEN,
      broadcasterId: CHANNEL,
      broadcasterName: "streamer",
    };
    pageState.isChannelLive = true;
    pageState.raidTargets = [target("raidbuddy", "3001", true), target("viewerval", "2003", true)];
    onRaidListClicks(launchRaid, () => undefined);
    renderRaidTargets();
  });

  afterEach(async () => {
    stopRaidCountdown();
    setClockForTests(null);
    vi.restoreAllMocks();
    await fixture.close();
  });

  test.each([
    { title: "both live and no raid", channelLive: true, raid: false, expected: { disabled: false, title: "", userId: "3001" } },
    {
      title: "the working channel offline",
      channelLive: false,
      raid: false,
      expected: { disabled: true, title: "You must be live to start a raid", userId: null },
    },
    {
      title: "a raid in progress (even while offline)",
      channelLive: false,
      raid: true,
      expected: { disabled: true, title: "A raid is already in progress", userId: null },
    },
  ])("RAID button with $title", ({ channelLive, raid, expected }) => {
    pageState.isChannelLive = channelLive;
    if (raid) {
      pageState.activeRaid = {
        toBroadcasterId: "2003",
        toBroadcasterLogin: "viewerval",
        toBroadcasterName: "viewerval",
        viewerCount: null,
        createdAt: iso(NOW_MS),
        remainingSeconds: 90,
      };
    }
    renderRaidTargets();
    expect(raidButtons()[0]).toEqual(expected);
  });

  describe("while moderating another channel, the RAID buttons follow the own channel, where a raid leaves from", () => {
    test.each([
      {
        title: "the moderated channel live, the own one offline: refused, and nothing is sent",
        workingLive: true,
        ownLive: false,
        button: { disabled: true, title: "You must be live to start a raid", userId: null },
        description: "You must be live to start a raid",
        response: "You must be live to start a raid.",
      },
      {
        title: "the moderated channel offline, the own one live: offered, and the raid leaves from the own channel",
        workingLive: false,
        ownLive: true,
        button: { disabled: false, title: "", userId: "3001" },
        description: null,
        response: "Raid request accepted by Twitch for RAIDBUDDY.",
      },
    ])("$title", async ({ workingLive, ownLive, button, description, response: said }) => {
      pageState.appMode = { mode: "moderator", targetBroadcasterId: "2002", targetChannelName: "vipvictor" };
      pageState.isChannelLive = workingLive;
      if (ownLive) fixture.twitch.goLive(CHANNEL);
      // Every dashboard refresh ends with the raid status check, which reads the own channel.
      await checkActiveRaid();
      expect(raidButtons()[0]).toEqual(button);
      const first = byId("raid-targets").querySelector<HTMLButtonElement>("button.raid-button")!;
      expect([first.getAttribute("aria-label"), first.getAttribute("aria-description")]).toEqual(["Raid raidbuddy", description]);
      const ownReads = fixture.twitch.requests("GET", "/streams").map((request) => request.query.getAll("user_id"));
      expect(ownReads).toEqual([[CHANNEL]]);

      // As from a button drawn before the own channel's state was known.
      await launchRaid("3001", "raidbuddy");
      expect(response()).toBe(said);
      expect(raidPosts().map((request) => request.query.get("from_broadcaster_id"))).toEqual(ownLive ? [CHANNEL] : []);
    });
  });

  test("a click raids from the own channel; the banner counts down from 01:30 and ends after 90 s", async () => {
    byId("raid-targets").querySelector<HTMLButtonElement>('button[data-target-user-id="3001"]')?.click();
    await vi.waitFor(() => expect(response()).toBe("Raid request accepted by Twitch for RAIDBUDDY."));
    expect(raidPosts().map((request) => Object.fromEntries(request.query))).toEqual([
      { from_broadcaster_id: CHANNEL, to_broadcaster_id: "3001" },
    ]);
    expect(banner()).toEqual({ hidden: false, target: "RAIDBUDDY", countdown: "01:30", viewers: "not provided by Twitch API" });
    expect(raidButtons().every((button) => button.disabled && button.title === "A raid is already in progress")).toBe(true);

    clock.advance(85_000);
    expect(banner().countdown).toBe("00:05");
    clock.advance(5_000);
    expect(banner().hidden).toBe(true);
    expect(pageState.activeRaid).toBeNull();
    expect(clock.pending()).toEqual([]);
    // Both channels are still live: the buttons are back.
    expect(raidButtons().map((button) => button.disabled)).toEqual([false, false]);
  });

  test("a second click while the first request runs sends no second raid", async () => {
    const first = launchRaid("3001", "raidbuddy");
    const second = launchRaid("2003", "viewerval");
    await Promise.all([first, second]);
    expect(raidPosts()).toHaveLength(1);
    expect(pageState.activeRaid?.toBroadcasterId).toBe("3001");
  });

  test("a click while a raid is held says so and sends nothing", async () => {
    await launchRaid("3001", "raidbuddy");
    await launchRaid("2003", "viewerval");
    expect(response()).toBe("A raid is already in progress.");
    expect(raidPosts()).toHaveLength(1);
  });

  test("Twitch refusing the raid shows its message and changes nothing", async () => {
    fixture.twitch.world.raids[CHANNEL] = { to_broadcaster_id: "2003", created_at: iso(NOW_MS), is_mature: false };
    await launchRaid("3001", "raidbuddy");
    expect(response()).toBe("Raid failed: The broadcaster is already in the process of raiding another channel");
    expect(pageState.activeRaid).toBeNull();
    expect(banner().hidden).toBe(true);
    expect(consoleErrors.some(([tag]) => tag === "[Raid] Unable to start raid:")).toBe(true);
  });

  test.each([
    { title: "Twitch cancels it", pending: true, message: "Raid cancelled." },
    { title: "Twitch has nothing to cancel", pending: false, message: "No active raid to cancel." },
  ])("CANCEL RAID when $title ends the raid", async ({ pending, message }) => {
    await launchRaid("3001", "raidbuddy");
    if (!pending) delete fixture.twitch.world.raids[CHANNEL];
    await cancelActiveRaid();
    expect(response()).toBe(message);
    expect(banner().hidden).toBe(true);
    expect(pageState.activeRaid).toBeNull();
    expect(fixture.twitch.requests("DELETE", "/raids").map((request) => request.query.get("broadcaster_id"))).toEqual([CHANNEL]);
  });

  test("CANCEL RAID without a network keeps the raid and its countdown", async () => {
    await launchRaid("3001", "raidbuddy");
    await fixture.breakNetwork();
    await cancelActiveRaid();
    expect(response()).toMatch(/^Cancel failed: \S/);
    clock.advance(1_000);
    expect(banner()).toMatchObject({ hidden: false, countdown: "01:29" });
  });

  test("a refused status read (as Twitch's, which has no such read) keeps the countdown of a raid started here", async () => {
    await launchRaid("3001", "raidbuddy");
    clock.advance(10_000);
    await checkActiveRaid();
    expect(fixture.twitch.requests("GET", "/raids").length).toBe(1);
    expect(banner()).toMatchObject({ hidden: false, countdown: "01:20" });
    await fixture.breakNetwork();
    await checkActiveRaid();
    expect(banner()).toMatchObject({ hidden: false, countdown: "01:20" });
  });

  describe("with a raid status read that answers", () => {
    beforeEach(() => {
      fixture.twitch.world.options.serveRaidStatus = true;
      fixture.twitch.world.streams[CHANNEL] = { viewer_count: 17 };
    });

    test.each([
      { title: "30 s ago shows 01:00", agoMs: 30_000, shown: { hidden: false, target: "RAIDBUDDY", countdown: "01:00", viewers: "17" } },
      { title: "95 s ago shows no banner", agoMs: 95_000, shown: { hidden: true } },
    ])("a raid Twitch reports created $title", async ({ agoMs, shown }) => {
      fixture.twitch.world.raids[CHANNEL] = { to_broadcaster_id: "3001", created_at: iso(NOW_MS - agoMs), is_mature: false };
      await checkActiveRaid();
      expect(banner()).toMatchObject(shown);
      if (!shown.hidden) {
        clock.advance(1_000);
        expect(banner().countdown).toBe("00:59");
      }
    });

    test("when Twitch reports no raid any more, the banner hides before the countdown ends", async () => {
      await launchRaid("3001", "raidbuddy");
      delete fixture.twitch.world.raids[CHANNEL];
      await checkActiveRaid();
      expect(banner().hidden).toBe(true);
      expect(raidButtons()[0]?.disabled).toBe(false);
    });
  });

  test("without credentials nothing is read, and a disconnect ends the raid", async () => {
    await launchRaid("3001", "raidbuddy");
    pageState.credentials = emptyTwitchCredentials();
    await checkActiveRaid();
    expect(fixture.twitch.requests("GET", "/raids")).toHaveLength(0);
    stopRaidCountdown();
    expect(banner().hidden).toBe(true);
    expect(pageState.activeRaid).toBeNull();
    expect(clock.pending()).toEqual([]);
  });
});
