import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { setClockForTests } from "../../pages/shell/clock";
import { deleteQueuedServerRequest, enqueueServerRequest, listQueuedServerRequests } from "../../pages/store/serverQueueStore";
import { loadRaidTargetCache, saveRaidTargetCache, type RaidTarget } from "../../pages/store/raidTargetCache";
import { loadViewerChannelCache, saveViewerChannelCache, type ViewerChannel } from "../../pages/store/viewerChannelCache";
import { createFakeClock } from "./pageFixtures";
import { closeTestStore, openTestStore } from "./storeFixtures";

const ENDPOINT = "https://service.test/desktopRaidTargets.php";

beforeEach(() => {
  installHost(null);
  // Every fallback request is queued within the same millisecond.
  setClockForTests(createFakeClock(1_700_000_000_000).clock);
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  setClockForTests(null);
  closeTestStore();
});

describe("server queue", () => {
  test.each([
    { mode: "open" as const, listed: 50 },
    { mode: "fallback" as const, listed: 60 },
  ])("with 60 queued requests the $mode store lists $listed, oldest first", async ({ mode, listed }) => {
    await openTestStore(mode);
    for (let n = 1; n <= 60; n++) await enqueueServerRequest(ENDPOINT, { action: "add", n });
    const queue = await listQueuedServerRequests();
    expect(queue.map((request) => JSON.parse(request.payload).n)).toEqual(Array.from({ length: listed }, (_, i) => i + 1));
    expect(new Set(queue.map((request) => request.id)).size).toBe(listed);
    expect(queue[0]).toMatchObject({ endpoint: ENDPOINT, retry_count: 0 });
    if (mode === "open") expect(queue[0]!.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    else expect(queue[0]).not.toHaveProperty("created_at");
  });

  test.each(["open", "fallback"] as const)(
    "the access token never reaches the %s queue, and deleting removes only that request",
    async (mode) => {
      await openTestStore(mode);
      await enqueueServerRequest(ENDPOINT, { access_token: "at-queued-1", client_id: "cid", action: "add" });
      await enqueueServerRequest(ENDPOINT, JSON.stringify({ access_token: "at-queued-2", action: "remove" }));
      await enqueueServerRequest(ENDPOINT, "not json at all");

      const queue = await listQueuedServerRequests();
      expect(queue.map((request) => request.payload)).toEqual([
        JSON.stringify({ client_id: "cid", action: "add" }),
        JSON.stringify({ action: "remove" }),
        "not json at all",
      ]);

      await deleteQueuedServerRequest(queue[1]!.id);
      expect((await listQueuedServerRequests()).map((request) => request.id)).toEqual([queue[0]!.id, queue[2]!.id]);
    },
  );

  test("a fallback queue that is not valid JSON reads as empty and the next request replaces it", async () => {
    await openTestStore("fallback");
    localStorage.setItem("mirvak_db_queue", "[{broken");
    expect(await listQueuedServerRequests()).toEqual([]);
    await enqueueServerRequest(ENDPOINT, { action: "add" });
    expect(await listQueuedServerRequests()).toHaveLength(1);
  });
});

const raidTarget = (id: string, channelName: string, isLive: boolean, extra: Partial<RaidTarget> = {}): Partial<RaidTarget> => ({
  targetUserId: id,
  channelName,
  displayName: channelName.toUpperCase(),
  isLive,
  viewerCount: isLive ? 10 : 0,
  ...extra,
});

describe("raid-target cache", () => {
  const SAVED = [
    raidTarget("1", "delta", false),
    raidTarget("2", "charlie", true),
    raidTarget("3", "bravo", false),
    raidTarget("4", "alpha", true),
  ];

  test.each([
    { mode: "open" as const, order: ["alpha", "charlie", "bravo", "delta"] },
    { mode: "fallback" as const, order: ["delta", "charlie", "bravo", "alpha"] },
  ])("the $mode store lists the saved targets in its order", async ({ mode, order }) => {
    await openTestStore(mode);
    await saveRaidTargetCache("b1", SAVED);
    await saveRaidTargetCache("b2", [raidTarget("9", "other", true)]);
    const loaded = await loadRaidTargetCache("b1");
    expect(loaded.map((target) => target.channelName)).toEqual(order);
    expect(loaded.find((target) => target.channelName === "alpha")).toMatchObject({
      targetUserId: "4",
      displayName: "ALPHA",
      isLive: true,
      viewerCount: 10,
    });
  });

  test.each(["open", "fallback"] as const)("the %s store treats a value that is not a list as an empty one", async (mode) => {
    await openTestStore(mode);
    await saveRaidTargetCache("b1", SAVED);
    await saveRaidTargetCache("b2", [raidTarget("9", "other", true)]);
    await saveRaidTargetCache("b1", { targets: SAVED });
    expect(await loadRaidTargetCache("b1")).toEqual([]);
    expect(await loadRaidTargetCache("b2")).toHaveLength(1);
  });

  test("rows are filled in from what is missing, and entries without a usable ID are not cached", async () => {
    const host = (await openTestStore("open"))!;
    await saveRaidTargetCache("b1", [
      { targetUserId: "5", channelName: "echo" },
      { channelName: "no-id" },
      "not a record",
      { targetUserId: "5", channelName: "echo-again" },
    ]);
    const stored = host.inspect().prepare("SELECT * FROM raid_targets WHERE broadcaster_id = 'b1'").all();
    expect(stored).toEqual([
      {
        broadcaster_id: "b1",
        target_user_id: "5",
        channel_name: "echo",
        display_name: "",
        profile_image_url: "",
        target_channel_title: "",
        game_name: "",
        language: "",
        is_live: 0,
        viewer_count: 0,
        started_at: "",
        last_updated_at: "",
      },
    ]);
    // The shown name falls back to the channel name.
    expect(await loadRaidTargetCache("b1")).toEqual([
      {
        targetUserId: "5",
        channelName: "echo",
        displayName: "echo",
        profileImageUrl: "",
        targetChannelTitle: "",
        gameName: "",
        language: "",
        isLive: false,
        viewerCount: 0,
        startedAt: "",
        lastUpdatedAt: "",
      },
    ]);
  });
});

describe("viewer-channel cache", () => {
  const channel = (id: string, channelLogin: string, isLive: boolean): Partial<ViewerChannel> => ({
    channelId: id,
    channelLogin,
    isLive,
    viewerCount: isLive ? 3 : 0,
    title: `${channelLogin} stream`,
    addedAt: "2025-01-31T18:04:05.000Z",
  });

  test.each([
    { mode: "open" as const, order: ["kilo", "lima", "juliet"] },
    { mode: "fallback" as const, order: ["lima", "juliet", "kilo"] },
  ])("the $mode store lists the saved bookmarks in its order", async ({ mode, order }) => {
    await openTestStore(mode);
    await saveViewerChannelCache("u1", [channel("1", "lima", true), channel("2", "juliet", false), channel("3", "kilo", true)]);
    const loaded = await loadViewerChannelCache("u1");
    expect(loaded.map((entry) => entry.channelLogin)).toEqual(order);
    if (mode === "open") {
      expect(loaded[0]).toEqual({
        channelId: "3",
        channelLogin: "kilo",
        displayName: "kilo",
        profileImageUrl: "",
        title: "kilo stream",
        gameName: "",
        isLive: true,
        viewerCount: 3,
        startedAt: "",
        addedAt: "2025-01-31T18:04:05.000Z",
        lastCheckedAt: "",
      });
    }
    await saveViewerChannelCache("u1", null);
    expect(await loadViewerChannelCache("u1")).toEqual([]);
  });
});
