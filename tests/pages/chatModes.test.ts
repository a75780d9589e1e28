// The CHAT MODE CONTROLS panel against the fake Twitch: what each button sends, the slow-mode
// wait time, PANIC engaging and lifting all four restrictions, the labels that follow Twitch's
// answer (or the sent change when Twitch answers without a record), and what the user is told
// when nothing can be sent or Twitch refuses.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { applyChatSettings } from "../../pages/dashboard/chatModes/chatModeButtons";
import { pageState } from "../../pages/dashboard/page/pageState";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import type { FakeChatSettings } from "../fakes/twitch/fakeTwitch.mjs";
import { fetchChatSettings } from "../../pages/twitch/helixApi";
import { CHANNEL, CLIENT_ID, startPanelFixture, TOKEN, until, type PanelFixture } from "./dashboardPanelFixtures";
import { entryAt, valueAt } from "./pageFixtures";

const NOT_READY = "Chat settings are not available yet. Please wait for the Twitch connection to finish loading.";
const NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS to change chat modes.";
const KEYS = ["EMOTE ONLY", "FOLL ONLY", "SUBS ONLY", "SLOW MODE"] as const;

let fixture: PanelFixture;

afterEach(async () => {
  await fixture.close();
});

function button(key: string): HTMLButtonElement {
  const selector = key === "PANIC" ? ".panic-button" : `.mode-toggle[data-mode="${key}"]`;
  const found = document.querySelector<HTMLButtonElement>(selector);
  if (!found) throw new Error(`no button ${key}`);
  return found;
}

// What the panel shows: each button's label, with "*" for the active look.
function panel(): string[] {
  return [...KEYS, "PANIC"].map((key) => `${button(key).textContent}${button(key).classList.contains("active") ? "*" : ""}`);
}

// Sets the channel's settings at Twitch and lets the panel read them, as a dashboard refresh does.
async function channelSettings(settings: Record<string, unknown>): Promise<void> {
  const world = fixture.helix.twitch.world;
  // A channel Twitch has no settings for yet starts from its ID alone; the test names the rest.
  const current: Partial<FakeChatSettings> = world.chatSettings[CHANNEL] ?? { broadcaster_id: CHANNEL };
  world.chatSettings[CHANNEL] = { ...current, ...settings } as FakeChatSettings;
  const read = await fetchChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL);
  if (!read) throw new Error("chat settings were not readable");
  applyChatSettings(read);
}

function patches() {
  return fixture.helix.sent.filter((request) => request.method === "PATCH" && request.url.pathname.endsWith("/chat/settings"));
}

describe("with chat settings read from Twitch", () => {
  beforeEach(async () => {
    fixture = await startPanelFixture();
    await channelSettings({
      emote_mode: false,
      follower_mode: false,
      subscriber_mode: false,
      slow_mode: false,
      slow_mode_wait_time: null,
    });
  });

  test.each([
    {
      title: "slow mode on without a wait time asks for 30 seconds",
      before: {},
      key: "SLOW MODE",
      body: { slow_mode: true, slow_mode_wait_time: 30 },
      notice: "Slow mode enabled.",
      label: "Slow mode: ON*",
    },
    {
      title: "slow mode on with a wait time of 0 asks for 30 seconds",
      before: { slow_mode_wait_time: 0 },
      key: "SLOW MODE",
      body: { slow_mode: true, slow_mode_wait_time: 30 },
      notice: "Slow mode enabled.",
      label: "Slow mode: ON*",
    },
    {
      title: "slow mode on keeps a wait time of 120",
      before: { slow_mode_wait_time: 120 },
      key: "SLOW MODE",
      body: { slow_mode: true, slow_mode_wait_time: 120 },
      notice: "Slow mode enabled.",
      label: "Slow mode: ON*",
    },
    {
      title: "slow mode off sends slow_mode alone",
      before: { slow_mode: true, slow_mode_wait_time: 60 },
      key: "SLOW MODE",
      body: { slow_mode: false },
      notice: "Slow mode disabled.",
      label: "Slow mode: OFF",
    },
    {
      title: "followers-only on sends no duration",
      before: {},
      key: "FOLL ONLY",
      body: { follower_mode: true },
      notice: "Followers-only mode enabled.",
      label: "Followers-only: ON*",
    },
    {
      title: "emote-only on",
      before: {},
      key: "EMOTE ONLY",
      body: { emote_mode: true },
      notice: "Emote-only mode enabled.",
      label: "Emote-only: ON*",
    },
    {
      title: "subscribers-only off",
      before: { subscriber_mode: true },
      key: "SUBS ONLY",
      body: { subscriber_mode: false },
      notice: "Subscribers-only mode disabled.",
      label: "Subscribers-only: OFF",
    },
  ])("$title", async ({ before, key, body, notice, label }) => {
    await channelSettings(before);
    await fixture.features.chatModes.toggleChatMode(key);

    const patch = entryAt(patches(), 0);
    expect(patches()).toHaveLength(1);
    expect(fixture.helix.queryOf(patch)).toEqual([
      ["broadcaster_id", CHANNEL],
      ["moderator_id", CHANNEL],
    ]);
    expect(patch.body).toEqual(body);
    expect(fixture.notices).toEqual([notice]);
    expect(button(key).textContent + (button(key).classList.contains("active") ? "*" : "")).toBe(label);
    expect(button(key).disabled).toBe(false);
    expect(fixture.alerts).toEqual([]);
  });

  test("PANIC with three restrictions on switches all four on, then lifting it clears all four", async () => {
    await channelSettings({ emote_mode: true, follower_mode: true, subscriber_mode: true });
    expect(panel()).toEqual(["Emote-only: ON*", "Followers-only: ON*", "Subscribers-only: ON*", "Slow mode: OFF", "PANIC"]);

    await fixture.features.chatModes.toggleChatMode("PANIC");
    expect(patches()[0]?.body).toEqual({
      emote_mode: true,
      follower_mode: true,
      subscriber_mode: true,
      slow_mode: true,
      slow_mode_wait_time: 30,
    });
    expect(panel()).toEqual(["Emote-only: ON*", "Followers-only: ON*", "Subscribers-only: ON*", "Slow mode: ON*", "PANIC OFF*"]);

    // Subscribers-only was on before the panic; lifting does not restore it.
    await fixture.features.chatModes.toggleChatMode("PANIC");
    expect(patches()[1]?.body).toEqual({ emote_mode: false, follower_mode: false, subscriber_mode: false, slow_mode: false });
    expect(panel()).toEqual(["Emote-only: OFF", "Followers-only: OFF", "Subscribers-only: OFF", "Slow mode: OFF", "PANIC"]);
    expect(fixture.helix.twitch.world.chatSettings[CHANNEL]).toMatchObject({
      emote_mode: false,
      follower_mode: false,
      subscriber_mode: false,
      slow_mode: false,
    });
    expect(fixture.notices).toEqual(["Panic mode engaged — chat locked down.", "Panic mode lifted — chat restrictions cleared."]);
  });

  test("the four restrictions switched on one by one show PANIC OFF, and PANIC then clears them", async () => {
    for (const key of KEYS) await fixture.features.chatModes.toggleChatMode(key);
    expect(panel()).toEqual(["Emote-only: ON*", "Followers-only: ON*", "Subscribers-only: ON*", "Slow mode: ON*", "PANIC OFF*"]);

    await fixture.features.chatModes.toggleChatMode("PANIC");
    expect(patches().at(-1)?.body).toEqual({ emote_mode: false, follower_mode: false, subscriber_mode: false, slow_mode: false });
    expect(fixture.notices.at(-1)).toBe("Panic mode lifted — chat restrictions cleared.");
    expect(panel()).toEqual(["Emote-only: OFF", "Followers-only: OFF", "Subscribers-only: OFF", "Slow mode: OFF", "PANIC"]);
  });

  test("Twitch's answer decides the panel, not the change that was sent", async () => {
    // Another moderator switched emote-only on meanwhile; Twitch's answer reports it.
    valueAt(fixture.helix.twitch.world.chatSettings, CHANNEL).emote_mode = true;
    await fixture.features.chatModes.toggleChatMode("SUBS ONLY");
    expect(panel()).toEqual(["Emote-only: ON*", "Followers-only: OFF", "Subscribers-only: ON*", "Slow mode: OFF", "PANIC"]);
    expect(pageState.chatSettings).toMatchObject({ emote_mode: true, subscriber_mode: true });
  });

  test("a success without a settings record shows the previous settings with the change", async () => {
    await channelSettings({ emote_mode: true });
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/chat/settings", status: 200, body: '{"data":[]}' });
    await fixture.features.chatModes.toggleChatMode("SLOW MODE");
    expect(panel()).toEqual(["Emote-only: ON*", "Followers-only: OFF", "Subscribers-only: OFF", "Slow mode: ON*", "PANIC"]);
    expect(pageState.chatSettings).toMatchObject({ emote_mode: true, slow_mode: true, slow_mode_wait_time: 30, broadcaster_id: CHANNEL });
    expect(fixture.notices).toEqual(["Slow mode enabled."]);
  });

  test("a refusal shows Twitch's message and leaves the panel and settings as they were", async () => {
    await channelSettings({ follower_mode: true });
    const before = pageState.chatSettings;
    const shown = panel();
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/chat/settings", status: 403, message: "The user is not a moderator" });

    await fixture.features.chatModes.toggleChatMode("PANIC");

    expect(fixture.alerts).toEqual(["Twitch could not update chat settings: The user is not a moderator"]);
    expect(fixture.consoleLines.some((line) => line.startsWith("[ChatSettings] Unable to update mode:"))).toBe(true);
    expect(pageState.chatSettings).toBe(before);
    expect(panel()).toEqual(shown);
    expect(button("PANIC").disabled).toBe(false);
    expect(fixture.notices).toEqual([]);
  });

  test("a click disables only the pressed button until Twitch answers", async () => {
    wireDashboardControls(fixture.features);
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/chat/settings", delayMs: 150 });

    button("SUBS ONLY").click();
    await until(() => patches().length === 1);
    expect(button("SUBS ONLY").disabled).toBe(true);
    expect([...KEYS.filter((key) => key !== "SUBS ONLY"), "PANIC"].map((key) => button(key).disabled)).toEqual([
      false,
      false,
      false,
      false,
    ]);

    await until(() => !button("SUBS ONLY").disabled);
    expect(button("SUBS ONLY").textContent).toBe("Subscribers-only: ON");
    expect(fixture.notices).toEqual(["Subscribers-only mode enabled."]);
  });
});

describe("the chosen slow-mode wait and followers-only duration", () => {
  const choice = (id: string) => document.getElementById(id) as HTMLSelectElement;
  const choose = (id: string, value: string) => {
    choice(id).value = value;
    choice(id).dispatchEvent(new Event("change"));
  };

  beforeEach(async () => {
    fixture = await startPanelFixture();
    await channelSettings({ emote_mode: false, follower_mode: false, subscriber_mode: false, slow_mode: false, slow_mode_wait_time: null });
    wireDashboardControls(fixture.features);
  });

  test.each([
    {
      title: "a chosen wait goes with slow mode",
      id: "slow-mode-wait",
      value: "10",
      key: "SLOW MODE",
      body: { slow_mode: true, slow_mode_wait_time: 10 },
    },
    {
      title: "a chosen follow age goes with followers-only",
      id: "follower-mode-duration",
      value: "1440",
      key: "FOLL ONLY",
      body: { follower_mode: true, follower_mode_duration: 1440 },
    },
    {
      title: "any follower sends no duration, Twitch's default",
      id: "follower-mode-duration",
      value: "0",
      key: "FOLL ONLY",
      body: { follower_mode: true },
    },
  ])("$title; chosen while the mode is off, nothing is sent until the switch", async ({ id, value, key, body }) => {
    choose(id, value);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(patches()).toEqual([]);
    await fixture.features.chatModes.toggleChatMode(key);
    expect(entryAt(patches(), 0).body).toEqual(body);
  });

  test.each([
    {
      title: "slow mode's wait",
      on: { slow_mode: true, slow_mode_wait_time: 30 },
      id: "slow-mode-wait",
      value: "60",
      body: { slow_mode: true, slow_mode_wait_time: 60 },
      notice: "Slow mode: one message every 1 minute.",
    },
    {
      title: "the follow age",
      on: { follower_mode: true, follower_mode_duration: 0 },
      id: "follower-mode-duration",
      value: "10080",
      body: { follower_mode: true, follower_mode_duration: 10080 },
      notice: "Followers-only mode: followed for at least 1 week.",
    },
  ])("$title chosen while the mode is on applies at once and is announced", async ({ on, id, value, body, notice }) => {
    await channelSettings(on);
    choose(id, value);
    await until(() => patches().length === 1);
    expect(entryAt(patches(), 0).body).toEqual(body);
    await until(() => fixture.notices.length === 1);
    expect(fixture.notices).toEqual([notice]);
    expect(choice(id).value).toBe(value);
  });

  test("a wait set elsewhere shows as it is, and a refused change puts the choice back", async () => {
    await channelSettings({ slow_mode: true, slow_mode_wait_time: 45 });
    expect([choice("slow-mode-wait").value, choice("slow-mode-wait").selectedOptions[0]?.textContent]).toEqual(["45", "45 seconds"]);
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/chat/settings", status: 403, message: "The user is not a moderator" });
    choose("slow-mode-wait", "5");
    await until(() => fixture.alerts.length === 1);
    expect(fixture.alerts).toEqual(["Twitch could not update chat settings: The user is not a moderator"]);
    expect(choice("slow-mode-wait").value).toBe("45");
    expect(fixture.notices).toEqual([]);
  });
});

describe("before anything can be sent", () => {
  test.each([
    { title: "no chat settings read yet", signedIn: true, settingsRead: false, shown: NOT_READY },
    { title: "no stored credentials", signedIn: false, settingsRead: true, shown: NOT_CONNECTED },
    { title: "neither", signedIn: false, settingsRead: false, shown: NOT_CONNECTED },
  ])("$title: the notice says why, and no request", async ({ signedIn, settingsRead, shown }) => {
    fixture = await startPanelFixture({ signedIn });
    if (settingsRead) applyChatSettings({ emote_mode: false, follower_mode: false, subscriber_mode: false, slow_mode: false });

    await fixture.features.chatModes.toggleChatMode("PANIC");
    await fixture.features.chatModes.toggleChatMode("SLOW MODE");

    expect(fixture.alerts).toEqual([shown, shown]);
    expect(fixture.helix.sent).toEqual([]);
    expect(button("PANIC").textContent).toBe("PANIC");
  });
});
