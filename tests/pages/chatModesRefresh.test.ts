// What a dashboard refresh hands to the chat-mode panel and the STREAM INFO preview, end to end
// against the fake Twitch: the panel follows the channel's settings (a failed read keeps what
// it showed), and the preview shows the live stream, caches it, and falls back to that cache
// once the channel is offline.

import { afterEach, beforeEach, expect, test } from "vitest";
import { CHANNEL, startPanelFixture, type PanelFixture } from "./dashboardPanelFixtures";
import { byId, settle } from "./pageFixtures";

let fixture: PanelFixture;
beforeEach(async () => {
  fixture = await startPanelFixture();
});
afterEach(async () => {
  await fixture.close();
});

function panel(): string[] {
  return [...document.querySelectorAll<HTMLButtonElement>(".mode-toggle, .panic-button")].map(
    (button) => `${button.textContent}${button.classList.contains("active") ? "*" : ""}`,
  );
}

function preview(): [string | null, string | null] {
  return [byId("stream-live-state").textContent, byId("stream-info-placeholder").textContent];
}

test("the panel follows the channel's chat settings, and a failed read keeps the last ones", async () => {
  const world = fixture.helix.twitch.world;
  world.chatSettings[CHANNEL] = {
    broadcaster_id: CHANNEL,
    emote_mode: true,
    follower_mode: true,
    follower_mode_duration: 0,
    non_moderator_chat_delay: false,
    non_moderator_chat_delay_duration: null,
    subscriber_mode: true,
    slow_mode: true,
    slow_mode_wait_time: 10,
    unique_chat_mode: false,
  };
  await fixture.features.roster.refreshDashboard();
  await settle();
  const allOn = ["Emote-only: ON*", "Followers-only: ON*", "Subscribers-only: ON*", "Slow mode: ON*", "PANIC OFF*"];
  expect(panel()).toEqual(allOn);

  // Changed elsewhere (another moderator), but this read fails: the panel keeps its state.
  world.chatSettings[CHANNEL] = { ...world.chatSettings[CHANNEL], emote_mode: false };
  fixture.helix.twitch.failNext({ method: "GET", path: "/helix/chat/settings", status: 500, message: "Internal Server Error" });
  await fixture.features.roster.refreshDashboard();
  await settle();
  expect(panel()).toEqual(allOn);

  await fixture.features.roster.refreshDashboard();
  await settle();
  expect(panel()).toEqual(["Emote-only: OFF", "Followers-only: ON*", "Subscribers-only: ON*", "Slow mode: ON*", "PANIC"]);
});

test("a live channel is shown and cached; offline, the cached stream is shown", async () => {
  const startedAt = "2026-12-15T17:00:00Z";
  fixture.helix.twitch.goLive(CHANNEL, { viewer_count: 77, started_at: startedAt });
  await fixture.features.roster.refreshDashboard();
  expect(preview()).toEqual(["ONLINE", `77 viewers · Live since ${new Date(startedAt).toLocaleTimeString()}`]);
  expect(byId("stream-live-state").classList.contains("online")).toBe(true);
  expect(byId("stream-thumbnail").getAttribute("src")).toBe("https://static-cdn.jtvnw.net/previews-ttv/live_user_streamer-320x180.jpg");

  fixture.helix.twitch.goOffline(CHANNEL);
  await fixture.features.roster.refreshDashboard();
  const cachedAt = new Date(fixture.clock.clock.now()).toISOString();
  expect(preview()).toEqual(["LAST SAVED STREAM INFO", `Last updated ${new Date(cachedAt).toLocaleString()}`]);
  expect(byId("stream-live-state").classList.contains("online")).toBe(false);
});
