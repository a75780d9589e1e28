import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createChatPopout } from "../../pages/dashboard/chatDock/chatPopout";
import { createDisplaySettings } from "../../pages/dashboard/displaySettings/displaySettingsFeature";
import { DEFAULT_DISPLAY_SETTINGS, parseDisplaySettings } from "../../pages/dashboard/displaySettings/displaySettingsRecord";
import { showRosterLayout } from "../../pages/dashboard/roster/rosterLayout";
import { setSetting } from "../../pages/store/settingsStore";
import { byId, loadPage } from "./pageFixtures";
import { closeTestStore, openTestStore } from "./storeFixtures";

describe("the stored display settings record", () => {
  test.each([
    { title: "nothing stored gives the defaults", stored: "", expected: {} },
    {
      title: "a record from before text-to-speech keeps what it holds, speech off",
      stored: JSON.stringify({ fontSize: "16", columns: "single", chatDockMode: "left" }),
      expected: { fontSize: "16", columns: "single", chatDockMode: "left", ttsEnabled: false },
    },
    {
      title: "fields of the wrong type fall back to their defaults",
      stored: JSON.stringify({ ttsEnabled: "yes", chatDockMode: 1, showBorders: false }),
      expected: { showBorders: false },
    },
    {
      title: "an older wallpaper web address is dropped",
      stored: JSON.stringify({ backgroundUrl: "HTTPS://example.test/wall.png" }),
      expected: {},
    },
    {
      title: "an older local wallpaper becomes the wallpaper path",
      stored: JSON.stringify({ backgroundUrl: "/home/me/.local/share/com.mirvak.local/wallpapers/w.png" }),
      expected: { wallpaperPath: "/home/me/.local/share/com.mirvak.local/wallpapers/w.png" },
    },
    {
      title: "the wallpaper path wins over the older field",
      stored: JSON.stringify({ wallpaperPath: "/new.png", backgroundUrl: "/old.png" }),
      expected: { wallpaperPath: "/new.png" },
    },
  ])("$title", ({ stored, expected }) => {
    expect(parseDisplaySettings(stored)).toEqual({ ...DEFAULT_DISPLAY_SETTINGS, ...expected });
  });

  test.each(["{not json", "[]", "null"])("%s cannot be read", (stored) => {
    expect(() => parseDisplaySettings(stored)).toThrow();
  });
});

describe("loadDisplaySettings", () => {
  let speech: boolean[];

  beforeEach(async () => {
    await openTestStore("fallback");
    loadPage("index.html");
    speech = [];
  });

  afterEach(() => closeTestStore());

  function load() {
    const popout = createChatPopout({ postToFeed: () => undefined });
    return createDisplaySettings({
      showRosterLayout,
      setChatDockPlacement: popout.setChatDockPlacement,
      setTtsEnabled: (enabled) => void speech.push(enabled),
    }).loadDisplaySettings();
  }

  test("applies the stored columns, dock placement and speech", async () => {
    await setSetting("local_display_settings", JSON.stringify({ columns: "single", chatDockMode: "right", ttsEnabled: true }));
    await load();
    expect(byId("viewer-cards").classList.contains("single-column")).toBe(true);
    expect(byId<HTMLSelectElement>("setting-columns").value).toBe("single");
    expect(document.body.classList.contains("chat-dock-right")).toBe(true);
    expect(byId("mirvak-chat-dock").classList.contains("hidden")).toBe(false);
    expect(byId<HTMLSelectElement>("setting-chat-dock-mode").value).toBe("right");
    expect(speech).toEqual([true]);
  });

  test("without a stored record the dock stays hidden and speech off", async () => {
    await load();
    expect(byId("mirvak-chat-dock").classList.contains("hidden")).toBe(true);
    expect(speech).toEqual([false]);
  });

  test("an unreadable record is logged and nothing is applied", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await setSetting("local_display_settings", "{broken");
    await load();
    expect(warn).toHaveBeenCalledWith("[Settings] Unable to load local display settings:", expect.any(SyntaxError));
    expect(byId("mirvak-chat-dock").classList.contains("hidden")).toBe(true);
    expect(speech).toEqual([]);
  });
});
