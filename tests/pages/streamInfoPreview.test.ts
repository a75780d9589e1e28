// The STREAM INFO preview block: the live stream from a dashboard refresh, the cached last live
// stream of the working channel while it is offline (in the real settings store), and a missing
// or unreadable cache.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { CHANNEL, startPanelFixture, type PanelFixture } from "./dashboardPanelFixtures";
import { byId } from "./pageFixtures";
import { setSetting } from "../../pages/store/settingsStore";

let fixture: PanelFixture;
beforeEach(async () => {
  fixture = await startPanelFixture();
});
afterEach(async () => {
  await fixture.close();
});

const THUMBNAIL = "https://static-cdn.jtvnw.net/previews-ttv/live_user_streamer-{width}x{height}.jpg";
const SIZED_THUMBNAIL = "https://static-cdn.jtvnw.net/previews-ttv/live_user_streamer-320x180.jpg";

function preview() {
  const thumbnail = byId<HTMLImageElement>("stream-thumbnail");
  const state = byId("stream-live-state");
  return {
    state: state.textContent,
    online: state.classList.contains("online"),
    line: byId("stream-info-placeholder").textContent,
    thumbnail: thumbnail.classList.contains("hidden") ? null : thumbnail.getAttribute("src"),
  };
}

describe("live stream", () => {
  test.each([
    {
      title: "with a start time",
      stream: { type: "live", viewer_count: 42, started_at: "2026-12-15T17:05:09Z", thumbnail_url: THUMBNAIL },
      line: `42 viewers · Live since ${new Date("2026-12-15T17:05:09Z").toLocaleTimeString()}`,
    },
    {
      title: "without a start time",
      stream: { type: "live", viewer_count: 7, thumbnail_url: THUMBNAIL },
      line: "7 viewers · Live on Twitch",
    },
    {
      title: "without a viewer count",
      stream: { type: "live", thumbnail_url: THUMBNAIL },
      line: "0 viewers · Live on Twitch",
    },
  ])("$title", async ({ stream, line }) => {
    await fixture.features.streamInfo.showStreamPreview(stream, true);
    expect(preview()).toEqual({ state: "ONLINE", online: true, line, thumbnail: SIZED_THUMBNAIL });
  });
});

test("a thumbnail that cannot load gives way to a plain frame, and the next stream's picture is tried again", async () => {
  await fixture.features.streamInfo.showStreamPreview({ type: "live", thumbnail_url: THUMBNAIL }, true);
  const thumbnail = byId<HTMLImageElement>("stream-thumbnail");
  thumbnail.dispatchEvent(new Event("error"));
  expect(preview().thumbnail).toMatch(/^data:image\/svg\+xml,/);
  // The frame itself never loops back into the error handler.
  thumbnail.dispatchEvent(new Event("error"));
  expect(preview().thumbnail).toMatch(/^data:image\/svg\+xml,/);

  await fixture.features.streamInfo.showStreamPreview({ type: "live", thumbnail_url: THUMBNAIL }, true);
  expect(preview().thumbnail).toBe(SIZED_THUMBNAIL);
});

describe("cached stream while offline", () => {
  test("a live stream cached by a refresh is shown later as the last saved one, with its caching time", async () => {
    await fixture.features.streamInfo.cacheStreamInfo({ type: "live", viewer_count: 12, thumbnail_url: THUMBNAIL, title: "Chill stream" });

    const row = fixture.host.inspect().prepare("SELECT value FROM settings WHERE key = ?").get(`stream_info_${CHANNEL}`);
    const stored = JSON.parse(String(row?.value));
    const cachedAt = new Date(fixture.clock.clock.now()).toISOString();
    expect(stored).toEqual({ type: "live", viewer_count: 12, thumbnail_url: THUMBNAIL, title: "Chill stream", cached_at: cachedAt });

    await fixture.features.streamInfo.showCachedStreamInfo();
    expect(preview()).toEqual({
      state: "LAST SAVED STREAM INFO",
      online: false,
      line: `Last updated ${new Date(cachedAt).toLocaleString()}`,
      thumbnail: SIZED_THUMBNAIL,
    });
  });

  test("going offline after a live refresh takes the online look away", async () => {
    await fixture.features.streamInfo.showStreamPreview({ type: "live", viewer_count: 3, thumbnail_url: THUMBNAIL }, true);
    await setSetting(`stream_info_${CHANNEL}`, JSON.stringify({ type: "live", viewer_count: 3 }));
    await fixture.features.streamInfo.showCachedStreamInfo();
    // No thumbnail in the cached record: the last picture stays rather than an empty frame.
    expect(preview()).toEqual({
      state: "LAST SAVED STREAM INFO",
      online: false,
      line: "Saved stream information",
      thumbnail: SIZED_THUMBNAIL,
    });
  });

  test.each([
    { title: "no cache", cached: null, logged: false },
    { title: "a cache that is not JSON", cached: "{not json", logged: true },
  ])("$title: NO STREAM INFO and no thumbnail", async ({ cached, logged }) => {
    await fixture.features.streamInfo.showStreamPreview({ type: "live", thumbnail_url: THUMBNAIL }, true);
    if (cached !== null) await setSetting(`stream_info_${CHANNEL}`, cached);

    await fixture.features.streamInfo.showCachedStreamInfo();

    expect(preview()).toEqual({
      state: "NO STREAM INFO",
      online: false,
      line: "Connect and go live once to cache your stream information.",
      thumbnail: null,
    });
    expect(byId("stream-thumbnail").hasAttribute("src")).toBe(false);
    expect(fixture.consoleLines.some((line) => line.startsWith("[StreamInfo] Unable to read cached stream metadata:"))).toBe(logged);
  });

  test("a channel never seen live says it is not live once its information is loaded, and a failed load keeps the notice", async () => {
    await fixture.features.streamInfo.showCachedStreamInfo();
    fixture.helix.twitch.failNext({ method: "GET", path: "/helix/channels", status: 500, message: "Internal Server Error" });
    await fixture.features.streamInfo.loadChannelInformation();
    expect(preview().state).toBe("NO STREAM INFO");

    await fixture.features.streamInfo.loadChannelInformation();
    expect(preview()).toEqual({
      state: "NOT LIVE",
      online: false,
      line: "Your channel's title, category and tags are loaded below. A preview shows here while you are live.",
      thumbnail: null,
    });
    // A stream shown later wins over the notice, and a later load leaves it.
    await fixture.features.streamInfo.showStreamPreview({ type: "live", thumbnail_url: THUMBNAIL }, true);
    await fixture.features.streamInfo.loadChannelInformation();
    expect(preview().state).toBe("ONLINE");
  });

  test("each channel has its own cache", async () => {
    await setSetting("stream_info_3001", JSON.stringify({ type: "live", cached_at: "2026-12-01T10:00:00Z" }));
    await fixture.features.streamInfo.showCachedStreamInfo();
    expect(preview().state).toBe("NO STREAM INFO");
  });
});
