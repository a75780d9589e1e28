import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createChatPopout } from "../../pages/dashboard/chatDock/chatPopout";
import { createDisplaySettings } from "../../pages/dashboard/displaySettings/displaySettingsFeature";
import { DEFAULT_DISPLAY_SETTINGS, parseDisplaySettings } from "../../pages/dashboard/displaySettings/displaySettingsRecord";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { renderRoster } from "../../pages/dashboard/roster/renderRoster";
import { showRosterLayout } from "../../pages/dashboard/roster/rosterLayout";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { wireDashboard } from "../../pages/dashboard/wiring";
import type { TextToSpeechFeature } from "../../pages/dashboard/features";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { byId, loadPage, stubFeature } from "./pageFixtures";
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

  test("without a stored record (a new profile) the dock shows at the right, and speech is off", async () => {
    await load();
    expect(byId("mirvak-chat-dock").classList.contains("hidden")).toBe(false);
    expect(document.body.classList.contains("chat-dock-right")).toBe(true);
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

describe("the SETTINGS form", () => {
  let voices: string[];
  let speech: boolean[];
  let saveVoice: (voiceId: string) => Promise<boolean>;

  const rootProperty = (name: string) => document.documentElement.style.getPropertyValue(name);
  const select = (id: string) => byId<HTMLSelectElement>(id);
  const hidden = (id: string) => byId(id).classList.contains("hidden");
  const viewerNames = () => [...document.querySelectorAll("#viewer-cards .member-name")].map((name) => name.textContent);

  function wire() {
    const textToSpeech = stubFeature<TextToSpeechFeature>({
      setTtsEnabled: (enabled) => void speech.push(enabled),
      saveTtsVoice: (voiceId) => saveVoice(voiceId),
    });
    const features = wireDashboard({ textToSpeech });
    wireDashboardControls(features);
    return features.displaySettings;
  }

  async function pressSave(): Promise<void> {
    byId("btn-save-local-settings").click();
    await vi.waitFor(() => expect(byId("btn-save-local-settings").textContent).toBe("SAVE"));
  }

  beforeEach(async () => {
    await openTestStore("fallback");
    loadPage("index.html");
    resetPageState();
    voices = [];
    speech = [];
    saveVoice = async (voiceId) => {
      voices.push(voiceId);
      return true;
    };
  });

  afterEach(() => closeTestStore());

  test("a stored record fills every control and is applied whole", async () => {
    const stored = {
      hideStreamer: true,
      hideViewers: true,
      fontSize: "18",
      showBorders: false,
      columns: "single",
      panelOpacity: "60",
      backgroundPosition: "left",
      chatDockMode: "left",
      ttsEnabled: true,
    };
    await setSetting("local_display_settings", JSON.stringify(stored));
    await wire().loadDisplaySettings();

    expect(
      ["setting-hide-streamer", "setting-hide-viewers", "setting-font-size", "setting-show-borders", "setting-columns"].map(
        (id) => select(id).value,
      ),
    ).toEqual(["1", "1", "18", "0", "single"]);
    expect([byId<HTMLInputElement>("setting-panel-opacity").value, byId("setting-opacity-value").textContent]).toEqual(["60", "60%"]);
    expect([
      select("setting-background-position").value,
      select("setting-chat-dock-mode").value,
      select("setting-tts-enabled").value,
    ]).toEqual(["left", "left", "1"]);
    expect([rootProperty("--dashboard-font-size"), Number(rootProperty("--dashboard-scale"))]).toEqual(["18px", 18 / 14]);
    expect(rootProperty("--panel-opacity")).toBe("0.6");
    expect(document.body.classList.contains("hide-card-borders")).toBe(true);
    expect([hidden("viewer-toolbar"), hidden("viewer-cards")]).toEqual([true, true]);
    expect(byId("moderator-cards").classList.contains("single-column")).toBe(true);
    expect(document.body.classList.contains("chat-dock-left")).toBe(false); // no pop-out feature in this page
    expect(speech).toEqual([true]);
  });

  test.each([
    { fontSize: "12", scale: 12 / 14 },
    { fontSize: "14", scale: 1 },
    { fontSize: "16", scale: 16 / 14 },
  ])("font size $fontSize scales the main area by $scale", async ({ fontSize, scale }) => {
    await setSetting("local_display_settings", JSON.stringify({ fontSize }));
    await wire().loadDisplaySettings();
    expect([rootProperty("--dashboard-font-size"), Number(rootProperty("--dashboard-scale"))]).toEqual([`${fontSize}px`, scale]);
  });

  test("SAVE stores the whole form, applies it, redraws the roster at once and sends the chosen voice", async () => {
    pageState.credentials.broadcasterId = "1000";
    wire();
    renderRoster(
      [
        { user_id: "1000", user_name: "Streamer" },
        { user_id: "5000", user_name: "Viewer" },
      ],
      [],
    );
    expect(viewerNames()).toEqual(["• Streamer", "• Viewer"]);

    select("setting-hide-streamer").value = "1";
    select("setting-show-borders").value = "0";
    byId<HTMLInputElement>("setting-panel-opacity").value = "100";
    byId("setting-panel-opacity").dispatchEvent(new Event("input"));
    // Moving the slider only shows the value.
    expect([byId("setting-opacity-value").textContent, rootProperty("--panel-opacity")]).toEqual(["100%", ""]);
    select("setting-tts-enabled").value = "1";
    select("setting-tts-voice").innerHTML = '<option value="">Loading voices...</option><option value="en-gb">English</option>';
    select("setting-tts-voice").value = "en-gb";

    byId("btn-save-local-settings").click();
    expect([byId("btn-save-local-settings").textContent, byId<HTMLButtonElement>("btn-save-local-settings").disabled]).toEqual([
      "UPDATING",
      true,
    ]);
    await pressSave();

    expect(JSON.parse(await getSetting("local_display_settings"))).toEqual({
      ...DEFAULT_DISPLAY_SETTINGS,
      hideStreamer: true,
      showBorders: false,
      panelOpacity: "100",
      ttsEnabled: true,
    });
    expect(byId<HTMLButtonElement>("btn-save-local-settings").disabled).toBe(false);
    expect(byId("display-settings-status").textContent).toBe("Display settings saved.");
    expect([rootProperty("--panel-opacity"), document.body.classList.contains("hide-card-borders")]).toEqual(["1", true]);
    expect(viewerNames()).toEqual(["• Viewer"]);
    expect(speech).toEqual([true]);
    expect(voices).toEqual(["en-gb"]);
  });

  test("SAVE without a voice sends none, and a failing voice request still gives the button back", async () => {
    wire();
    await pressSave();
    expect(voices).toEqual([]);

    vi.spyOn(console, "error").mockImplementation(() => {});
    saveVoice = () => Promise.reject(new Error("service down"));
    select("setting-tts-voice").innerHTML = '<option value="v1">One</option>';
    await pressSave();
    expect(byId<HTMLButtonElement>("btn-save-local-settings").disabled).toBe(false);
    expect(JSON.parse(await getSetting("local_display_settings")).ttsEnabled).toBe(false);
  });

  test("an older local wallpaper moves into the wallpaper path at the next save", async () => {
    await setSetting("local_display_settings", JSON.stringify({ backgroundUrl: "/data/wallpapers/old.png", fontSize: "16" }));
    const displaySettings = wire();
    await displaySettings.loadDisplaySettings();
    expect(pageState.wallpaperPath).toBe("/data/wallpapers/old.png");
    await pressSave();
    const saved = JSON.parse(await getSetting("local_display_settings"));
    expect([saved.wallpaperPath, saved.fontSize, "backgroundUrl" in saved]).toEqual(["/data/wallpapers/old.png", "16", false]);
  });

  test("the one-column button stores the form's record, and SAVE afterwards keeps one column", async () => {
    wire();
    select("setting-font-size").value = "16";
    document.querySelector<HTMLButtonElement>('.layout-button[data-layout="single"]')!.click();
    await vi.waitFor(async () => expect(JSON.parse(await getSetting("local_display_settings", "{}")).columns).toBe("single"));
    // Only the layout is applied; the font size waits for SAVE.
    expect(JSON.parse(await getSetting("local_display_settings"))).toEqual({
      ...DEFAULT_DISPLAY_SETTINGS,
      fontSize: "16",
      columns: "single",
    });
    expect(rootProperty("--dashboard-font-size")).toBe("");

    await pressSave();
    expect(JSON.parse(await getSetting("local_display_settings")).columns).toBe("single");
    expect(byId("viewer-cards").classList.contains("single-column")).toBe(true);
    expect(document.querySelector(".layout-button.active")?.getAttribute("data-layout")).toBe("single");
  });

  test("an unreadable record leaves the form at the page's defaults", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await setSetting("local_display_settings", "{broken");
    await wire().loadDisplaySettings();
    expect([select("setting-font-size").value, byId("setting-opacity-value").textContent, rootProperty("--dashboard-scale")]).toEqual([
      "14",
      "88%",
      "",
    ]);
  });
});
