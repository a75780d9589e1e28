// Colour schemes: the page properties a scheme sets (with Ocean for what it lacks and nothing
// but "#rrggbb" reaching a style), the status colours that keep online and offline apart, the
// panel opacity, the stored choice, the pre-paint step in the dashboard's head, and the gallery
// and builder against the real themes endpoint.

import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { applyPanelOpacity, applySchemeColours, applySelectedScheme, loadSelectedScheme } from "../../pages/appearance/applyScheme";
import { thumbnailStyle } from "../../pages/dashboard/appearance/schemeThumbnail";
import {
  contrastRatio,
  OCEAN_SCHEME,
  readableOn,
  SCHEME_COLOUR_FIELDS,
  schemeColour,
  type ColourScheme,
} from "../../pages/appearance/colourScheme";
import { showChatConnectionStatus } from "../../pages/dashboard/page/chatConnectionStatus";
import { showStreamStatus } from "../../pages/dashboard/page/header";
import { createAppearance, type AppearanceFeature } from "../../pages/dashboard/appearance/appearanceFeature";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { installServiceFetch } from "../../pages/serviceClient/serviceTransport";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, loadPage, readPage } from "./pageFixtures";
import {
  deadAddress,
  removeServiceScratch,
  SERVICE_SKIP_REASON,
  serviceBinary,
  startService,
  type RunningService,
} from "./serviceFixtures";
import { closeTestStore, openTestStore } from "./storeFixtures";

const rootProperty = (name: string) => document.documentElement.style.getPropertyValue(name);

const SUNSET: ColourScheme = {
  id: 7,
  nickname: "Sunset",
  bgcolor: "#202020",
  buttoncolor: "#FF8800",
  viewer_bg: "#102030",
  cellbackground: "#0A0B0C",
  offline_color: "#00FF00",
};

describe("applying a scheme to the page", () => {
  beforeEach(() => loadPage("index.html"));

  test("sets the properties from the scheme, both accent colours from the button, Ocean for the rest", () => {
    applySchemeColours(SUNSET, "88");
    expect({
      bg: rootProperty("--bg-color"),
      accent: rootProperty("--accent-color"),
      hover: rootProperty("--accent-hover"),
      success: rootProperty("--success-color"),
      offline: rootProperty("--offline-color"),
      border: rootProperty("--border-color"),
      modBase: rootProperty("--mod-base"),
      panel: rootProperty("--panel-bg"),
      viewer: rootProperty("--viewer-bg"),
      mod: rootProperty("--mod-bg"),
    }).toEqual({
      bg: "#202020",
      accent: "#FF8800",
      hover: "#FF8800",
      // Sunset's offline colour is a green: it would pass for online, so the default red stands in.
      success: "#6edc97",
      offline: "#ea7083",
      border: "#58b9c5",
      modBase: "#35264a",
      panel: "rgba(10, 11, 12, 0.88)",
      viewer: "rgba(16, 32, 48, 0.88)",
      mod: "rgba(53, 38, 74, 0.88)",
    });
  });

  test.each([
    { title: "a colour name", value: "red" },
    { title: "three hex digits", value: "#abc" },
    { title: "a second declaration", value: "#123456; background: url(http://127.0.0.1:9/x)" },
    { title: "markup", value: "</style><script>alert(1)</script>" },
    { title: "a number", value: 123456 },
  ])("$title never reaches a style: Ocean's colour stands in", ({ value }) => {
    applySchemeColours({ bgcolor: value, cellbackground: value }, "100");
    expect([rootProperty("--bg-color"), rootProperty("--panel-bg")]).toEqual(["#11151e", "rgba(25, 32, 43, 1)"]);
  });

  test.each([
    { percent: "50", alpha: "0.6" },
    { percent: "60", alpha: "0.6" },
    { percent: "100", alpha: "1" },
    { percent: "120", alpha: "1" },
    { percent: "75", alpha: "0.75" },
    { percent: "not a number", alpha: "0.88" },
  ])("panel opacity $percent gives alpha $alpha", ({ percent, alpha }) => {
    applySchemeColours(SUNSET, "88");
    applyPanelOpacity(percent);
    expect([rootProperty("--panel-opacity"), rootProperty("--panel-bg")]).toEqual([alpha, `rgba(10, 11, 12, ${alpha})`]);
  });

  test("a panel base that is not six hex digits gives the default cell background", () => {
    document.documentElement.style.setProperty("--panel-base", "teal");
    applyPanelOpacity("70");
    expect(rootProperty("--panel-bg")).toBe("rgba(25, 32, 43, 0.7)");
  });
});

describe("status colours", () => {
  // Read from disk: the test runner hands stylesheets over empty.
  const stylesheet = readFileSync(path.resolve("pages/styles.css"), "utf8");

  beforeEach(() => {
    loadPage("index.html");
    const style = document.createElement("style");
    style.textContent = stylesheet;
    document.head.append(style);
  });

  // The custom property an element's text colour comes from: the last rule of the stylesheet
  // that matches it and sets a colour (its state rules come after the base rule).
  function colourProperty(element: Element): string {
    let found = "";
    for (const rule of [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])) {
      if (!(rule instanceof CSSStyleRule) || !element.matches(rule.selectorText)) continue;
      const colour = rule.cssText.match(/[{;]\s*color:\s*([^;}]+)/)?.[1]?.trim();
      if (colour) found = colour;
    }
    return found.match(/^var\((--[\w-]+)\)$/)?.[1] ?? found;
  }

  const hue = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255) as [number, number, number];
    const max = Math.max(r, g, b);
    const delta = max - Math.min(r, g, b);
    if (delta === 0) return -1;
    const h = max === r ? ((g - b) / delta) % 6 : max === g ? (b - r) / delta + 2 : (r - g) / delta + 4;
    return (h * 60 + 360) % 360;
  };
  const readsAsGreen = (hex: string) => hue(hex) >= 70 && hue(hex) <= 170;

  const officialSchemes = JSON.parse(readFileSync(path.resolve("service/data/official-schemes.json"), "utf8")) as ColourScheme[];
  // A scheme stored before the status colours were split, whose offline colour is a green meant
  // for the online states, and a light one whose red offline colour is its own.
  const schemes: Array<[string, ColourScheme, string]> = [
    ...officialSchemes.map((scheme): [string, ColourScheme, string] => [
      `official ${String(scheme.nickname ?? scheme.name)}`,
      scheme,
      readsAsGreen(String(scheme.offline_color)) ? "#ea7083" : String(scheme.offline_color),
    ]),
    ["a stored green-offline scheme", SUNSET, "#ea7083"],
    ["a light scheme", { nickname: "Paper", bgcolor: "#FAFAFA", cellbackground: "#F4F4F4", offline_color: "#B03A2E" }, "#B03A2E"],
    ["a scheme without an offline colour", { nickname: "Bare" }, "#ea7083"],
  ];

  test.each(schemes)("%s: online and offline states can never be mistaken", (_name, scheme, offline) => {
    applySchemeColours(scheme, "88");
    const colours = { success: rootProperty("--success-color"), offline: rootProperty("--offline-color") };
    expect(colours.offline).toBe(offline);
    expect(colours.success).not.toBe(colours.offline);
    expect(readsAsGreen(colours.success)).toBe(true);
    expect(readsAsGreen(colours.offline)).toBe(false);
    expect(contrastRatio(colours.success, schemeColour(scheme, "cellbackground"))).toBeGreaterThanOrEqual(3);

    const drawn = (element: Element) => rootProperty(colourProperty(element));
    const stream = byId("stat-stream-status");
    const chat = byId("chat-connection-status");
    showStreamStatus("live");
    showChatConnectionStatus("connected");
    expect([stream.textContent, chat.textContent]).toEqual(["STREAM: LIVE", "CHAT: CONNECTED"]);
    expect([drawn(stream), drawn(chat)]).toEqual([colours.success, colours.success]);
    for (const status of ["offline", "authInvalid", "disconnected", "twitchUnreachable"] as const) {
      showStreamStatus(status);
      expect([status, drawn(stream)]).toEqual([status, colours.offline]);
    }
    showChatConnectionStatus("disconnected");
    expect([stream.textContent, chat.textContent, drawn(chat)]).toEqual(["TWITCH: UNREACHABLE", "CHAT: OFFLINE", colours.offline]);
  });

  test("a stored scheme from before still applies whole, with its status colours kept apart", async () => {
    await openTestStore("fallback");
    try {
      await setSetting("selected_scheme_1000", JSON.stringify({ ...SUNSET, offline_color: "#C0392B" }));
      await applySelectedScheme("1000");
      expect({
        bg: rootProperty("--bg-color"),
        accent: rootProperty("--accent-color"),
        panel: rootProperty("--panel-bg"),
        success: rootProperty("--success-color"),
        offline: rootProperty("--offline-color"),
      }).toEqual({ bg: "#202020", accent: "#FF8800", panel: "rgba(10, 11, 12, 0.88)", success: "#6edc97", offline: "#C0392B" });
    } finally {
      closeTestStore();
    }
  });
});

describe("labels on a scheme's colours", () => {
  test.each([
    { title: "a pair that reads stays", foreground: "#ffffff", background: "#315f87", drawn: "#ffffff" },
    { title: "light on light turns black", foreground: "#ffffff", background: "#b5651d", drawn: "#000000" },
    { title: "dark on dark turns white", foreground: "#222222", background: "#111111", drawn: "#ffffff" },
  ])("$title", ({ foreground, background, drawn }) => {
    expect(readableOn(foreground, background)).toBe(drawn);
    expect(contrastRatio(readableOn(foreground, background), background)).toBeGreaterThanOrEqual(4.5);
  });

  test("the gallery's miniature keeps its chip and bar labels readable on every official scheme", () => {
    for (const scheme of [
      OCEAN_SCHEME,
      ...(JSON.parse(readFileSync(path.resolve("service/data/official-schemes.json"), "utf8")) as ColourScheme[]),
    ]) {
      const style = thumbnailStyle(scheme);
      const property = (name: string) => new RegExp(`${name}: (#[0-9a-fA-F]{6})`).exec(style)?.[1] ?? "";
      expect(contrastRatio(property("--scheme-chip-text"), property("--scheme-button"))).toBeGreaterThanOrEqual(4.5);
      expect(contrastRatio(property("--scheme-bar-text"), property("--scheme-refresh"))).toBeGreaterThanOrEqual(4.5);
    }
  });
});

describe("the stored choice", () => {
  beforeEach(async () => {
    loadPage("chatWindow.html");
    await openTestStore("fallback");
  });
  afterEach(() => closeTestStore());

  test.each([
    { title: "nothing stored", stored: null },
    { title: "text that is not JSON", stored: "{broken" },
    { title: "JSON that is not a record", stored: "[1,2]" },
  ])("$title gives Ocean", async ({ stored }) => {
    if (stored !== null) await setSetting("selected_scheme_1000", stored);
    expect(await loadSelectedScheme("1000")).toEqual(OCEAN_SCHEME);
  });

  test("without a broadcaster id the guest's choice is used", async () => {
    await setSetting("selected_scheme_guest", JSON.stringify(SUNSET));
    expect((await loadSelectedScheme("")).nickname).toBe("Sunset");
  });

  test.each([
    { title: "the stored opacity", record: JSON.stringify({ panelOpacity: "70" }), alpha: "0.7" },
    { title: "88 without a record", record: null, alpha: "0.88" },
    { title: "88 for a record without opacity", record: JSON.stringify({ fontSize: "16" }), alpha: "0.88" },
    { title: "88 for a record that is not JSON", record: "{broken", alpha: "0.88" },
  ])("the chat window and the wizard apply the choice with $title", async ({ record, alpha }) => {
    await setSetting("selected_scheme_1000", JSON.stringify(SUNSET));
    if (record !== null) await setSetting("local_display_settings", record);
    expect((await applySelectedScheme("1000")).nickname).toBe("Sunset");
    expect([rootProperty("--bg-color"), rootProperty("--panel-bg")]).toEqual(["#202020", `rgba(10, 11, 12, ${alpha})`]);
  });
});

describe("the pre-paint step in the dashboard's head", () => {
  const prePaint = readPage("index.html").match(/<script>([\s\S]*?)<\/script>/)?.[1] ?? "";

  beforeEach(() => {
    loadPage("index.html");
    localStorage.clear();
  });
  afterEach(() => localStorage.clear());

  function runWith(mirror: Record<string, string>): void {
    localStorage.setItem("mirvak_db_settings", JSON.stringify(mirror));
    new Function(prePaint)();
  }

  test("paints the signed-in broadcaster's scheme; backgrounds go straight into the mixed colours", () => {
    runWith({
      twitch_broadcaster_id: "1000",
      selected_scheme_guest: JSON.stringify({ bgcolor: "#000000" }),
      selected_scheme_1000: JSON.stringify({ ...SUNSET, headercolor: "teal", bordercolor: "#abc" }),
    });
    expect({
      bg: rootProperty("--bg-color"),
      panel: rootProperty("--panel-bg"),
      viewer: rootProperty("--viewer-bg"),
      header: rootProperty("--header-color"),
      border: rootProperty("--border-color"),
    }).toEqual({ bg: "#202020", panel: "#0A0B0C", viewer: "#102030", header: "", border: "" });
  });

  test("without the user's key the first stored choice is taken", () => {
    runWith({ twitch_broadcaster_id: "1000", selected_scheme_2000: JSON.stringify({ bgcolor: "#010203" }) });
    expect(rootProperty("--bg-color")).toBe("#010203");
  });

  test("an unreadable choice is logged and the stylesheet's colours stay", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    runWith({ selected_scheme_guest: "{broken" });
    expect(warn).toHaveBeenCalledWith("[Theme] Unable to preload saved scheme.", expect.any(SyntaxError));
    expect(rootProperty("--bg-color")).toBe("");
  });
});

// What the gallery shows: each card's name, meta, badge, buttons and thumbnail style.
const cards = (gridId: string) =>
  [...byId(gridId).querySelectorAll<HTMLElement>("article.scheme-card")].map((card) => ({
    name: card.querySelector(".scheme-card-name")?.textContent,
    meta: card.querySelector(".scheme-card-meta")?.textContent,
    badge: card.querySelector(".scheme-badge")?.textContent,
    current: card.querySelector(".scheme-badge")?.classList.contains("current"),
    use: card.querySelector<HTMLElement>("[data-use-scheme]")?.dataset.useScheme,
    edit: card.querySelector<HTMLElement>("[data-edit-scheme]")?.dataset.editScheme ?? null,
  }));
const galleryStatus = () => byId("theme-gallery-status").textContent;
const useButton = (id: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("[data-use-scheme]")].find((b) => b.dataset.useScheme === id)!;

describe("choosing a scheme in the gallery", () => {
  let appearance: AppearanceFeature;

  beforeEach(async () => {
    loadPage("index.html");
    resetPageState();
    await openTestStore("fallback");
    pageState.credentials.broadcasterId = "1000";
    appearance = createAppearance();
  });
  afterEach(() => closeTestStore());

  test("USE stores the whole record, colours the page with the slider's opacity, names it and moves the badge", async () => {
    pageState.schemeCatalog = {
      official: [
        { ...SUNSET, id: "7", nickname: "Official Seven" },
        { id: 8, name: "Eight" },
      ],
      personal: [SUNSET],
    };
    byId<HTMLInputElement>("setting-panel-opacity").value = "100";
    await appearance.chooseScheme("7");

    expect(JSON.parse(await getSetting("selected_scheme_1000"))).toEqual(SUNSET);
    expect(localStorage.getItem("mirvak_selected_scheme")).toBe("7");
    expect([rootProperty("--bg-color"), rootProperty("--panel-bg")]).toEqual(["#202020", "rgba(10, 11, 12, 1)"]);
    expect(byId("selected-scheme-name").textContent).toBe("Current Scheme: Sunset");
    // The personal scheme wins over the official one with the same id, and both show as current.
    expect(cards("personal-scheme-gallery")).toEqual([
      { name: "SUNSET", meta: "Personal theme", badge: "Current", current: true, use: "7", edit: "7" },
    ]);
    expect(cards("official-scheme-gallery")).toEqual([
      { name: "OFFICIAL SEVEN", meta: "Official theme", badge: "Current", current: true, use: "7", edit: null },
      { name: "EIGHT", meta: "Official theme", badge: "Official", current: false, use: "8", edit: null },
    ]);

    useButton("8").click();
    await vi.waitFor(() => expect(byId("selected-scheme-name").textContent).toBe("Current Scheme: Eight"));
    expect(cards("official-scheme-gallery").map((card) => card.badge)).toEqual(["Official", "Current"]);
    // Eight has no colours of its own: Ocean's are used.
    expect(rootProperty("--bg-color")).toBe("#11151e");
  });

  test("an unknown id changes nothing", async () => {
    pageState.schemeCatalog = { official: [SUNSET], personal: [] };
    await appearance.chooseScheme("99");
    expect(await getSetting("selected_scheme_1000")).toBe("");
    expect(byId("selected-scheme-name").textContent).toBe("Current Scheme: Ocean");
  });

  test("start-up applies the stored choice with the slider's value and names it", async () => {
    await setSetting("selected_scheme_1000", JSON.stringify(SUNSET));
    await appearance.applySelectedScheme("1000");
    expect([rootProperty("--panel-bg"), byId("selected-scheme-name").textContent]).toEqual([
      "rgba(10, 11, 12, 0.88)",
      "Current Scheme: Sunset",
    ]);
  });
});

describe("the builder's form", () => {
  let appearance: AppearanceFeature;

  beforeEach(async () => {
    loadPage("index.html");
    resetPageState();
    await openTestStore("fallback");
    appearance = createAppearance();
  });
  afterEach(() => closeTestStore());

  const colourInputs = () => [...document.querySelectorAll<HTMLInputElement>("#scheme-color-fields input[data-scheme-field]")];

  test("a new scheme starts from Ocean, in the builder's order, without DELETE", () => {
    appearance.openSchemeBuilder();
    expect(byId("scheme-builder-modal").classList.contains("hidden")).toBe(false);
    expect(byId("btn-delete-scheme").classList.contains("hidden")).toBe(true);
    expect([byId<HTMLInputElement>("scheme-builder-id").value, byId<HTMLInputElement>("scheme-builder-name").value]).toEqual(["", ""]);
    expect(colourInputs().map((input) => [input.dataset.schemeField, input.value])).toEqual(
      SCHEME_COLOUR_FIELDS.map(({ field, ocean }) => [field, ocean]),
    );
    expect([...document.querySelectorAll(".scheme-color-field")].map((label) => label.textContent)).toEqual(
      SCHEME_COLOUR_FIELDS.map(({ label }) => label),
    );
  });

  test("typing redraws the preview in place from the form", () => {
    appearance.openSchemeBuilder();
    byId<HTMLInputElement>("scheme-builder-name").value = "night owl";
    colourInputs()[3]!.value = "#010203";
    appearance.redrawSchemePreview();
    const preview = byId("scheme-builder-preview");
    expect(preview.classList.contains("scheme-thumbnail")).toBe(true);
    expect(preview.querySelector(".scheme-thumb-bar")?.textContent).toBe("NIGHT OWL");
    expect(preview.style.getPropertyValue("--scheme-bg")).toBe("#010203");
  });

  test("an empty name is refused before anything is sent", async () => {
    const { alerts } = captureOutput();
    appearance.openSchemeBuilder();
    byId<HTMLInputElement>("scheme-builder-name").value = "   ";
    await appearance.saveSchemeFromBuilder();
    expect(alerts).toEqual(["Enter a name for this personal scheme."]);
    expect(byId("scheme-builder-modal").classList.contains("hidden")).toBe(false);
  });
});

describe.skipIf(!serviceBinary)(
  `the gallery against the real themes endpoint${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`,
  () => {
    let host: AuthHost;
    let twitch: FakeTwitch;
    let service: RunningService;
    let appearance: AppearanceFeature;

    const HOSTILE_OFFICIAL = [
      { id: "ocean", nickname: "Ocean" },
      {
        id: `x" onmouseover="window.__schemeCanary=1`,
        nickname: `<img src=x onerror="window.__schemeCanary=2">`,
        bgcolor: "#123456; background-image: url(http://127.0.0.1:9/leak)",
        buttoncolor: `"><script>window.__schemeCanary=3</script>`,
        bordercolor: "#ABCDEF",
      },
    ];

    async function startWith(extraArgs: string[] = []): Promise<void> {
      twitch = await startFakeTwitch();
      service = await startService(twitch, extraArgs);
      host.host.build.serviceBaseUrl = service.baseUrl;
    }

    beforeEach(async () => {
      loadPage("index.html");
      resetPageState();
      host = await openAuthHost();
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
      appearance = createAppearance();
    });

    afterEach(async () => {
      await service?.stop();
      await twitch?.close();
      closeAuthHost();
    });

    afterAll(removeServiceScratch);

    test("a personal scheme is built, saved, edited and deleted; the catalog is cached each time", async () => {
      await startWith();
      const { alerts, dialogs } = captureOutput();
      await appearance.loadSchemeCatalog();
      expect(galleryStatus()).toBe("Official and personal schemes loaded from Mirvak.");
      expect(cards("official-scheme-gallery")[0]?.name).toBe("OCEAN");
      expect(byId("personal-schemes-section").classList.contains("hidden")).toBe(true);

      byId("btn-new-scheme").click();
      appearance.openSchemeBuilder();
      byId<HTMLInputElement>("scheme-builder-name").value = "  Night Owl ";
      document.querySelector<HTMLInputElement>('[data-scheme-field="bgcolor"]')!.value = "#0a0b0c";
      await appearance.saveSchemeFromBuilder();
      expect(alerts).toEqual([]);
      expect(byId("scheme-builder-modal").classList.contains("hidden")).toBe(true);
      const [saved] = pageState.schemeCatalog.personal;
      expect([saved?.nickname, saved?.bgcolor, saved?.refresh_bg]).toEqual(["Night Owl", "#0A0B0C", "#315F87"]);
      const id = String(saved?.id);
      expect(cards("personal-scheme-gallery")).toEqual([
        { name: "NIGHT OWL", meta: "Personal theme", badge: "Personal", current: false, use: id, edit: id },
      ]);
      // Saving does not choose it.
      expect(await getSetting("selected_scheme_1000")).toBe("");
      expect(JSON.parse(await getSetting("scheme_catalog_1000")).personal).toHaveLength(1);

      // Edit: the builder opens with the saved values and DELETE.
      document.querySelector<HTMLButtonElement>(`[data-edit-scheme="${id}"]`)!.click();
      expect(byId<HTMLInputElement>("scheme-builder-id").value).toBe(id);
      expect(byId<HTMLInputElement>("scheme-builder-name").value).toBe("Night Owl");
      expect(byId("btn-delete-scheme").classList.contains("hidden")).toBe(false);
      byId<HTMLInputElement>("scheme-builder-name").value = "Day Owl";
      await appearance.saveSchemeFromBuilder();
      expect(pageState.schemeCatalog.personal.map((s) => [String(s.id), s.nickname])).toEqual([[id, "Day Owl"]]);

      // Chosen, then deleted: the choice and the colours stay.
      await appearance.chooseScheme(id);
      document.querySelector<HTMLButtonElement>(`[data-edit-scheme="${id}"]`)!.click();
      dialogs.answer = false;
      await appearance.deleteSchemeFromBuilder();
      expect(pageState.schemeCatalog.personal).toHaveLength(1);
      dialogs.answer = true;
      await appearance.deleteSchemeFromBuilder();
      expect(dialogs.questions).toEqual(["Delete this personal scheme?", "Delete this personal scheme?"]);
      expect(cards("personal-scheme-gallery")).toEqual([]);
      expect(byId("personal-schemes-section").classList.contains("hidden")).toBe(true);
      expect(JSON.parse(await getSetting("scheme_catalog_1000")).personal).toEqual([]);
      expect(JSON.parse(await getSetting("selected_scheme_1000")).nickname).toBe("Day Owl");
      expect(rootProperty("--bg-color")).toBe("#0A0B0C");
    });

    test("without a token only the official list comes, and saving and deleting show the service's refusal", async () => {
      await startWith();
      const { alerts } = captureOutput();
      pageState.credentials.accessToken = "";
      await appearance.loadSchemeCatalog();
      expect(galleryStatus()).toBe("Official schemes loaded from Mirvak.");
      expect(await getSetting("scheme_catalog_1000")).toBe("");

      appearance.openSchemeBuilder();
      byId<HTMLInputElement>("scheme-builder-name").value = "Mine";
      await appearance.saveSchemeFromBuilder();
      byId<HTMLInputElement>("scheme-builder-id").value = "3";
      await appearance.deleteSchemeFromBuilder();
      expect(alerts).toEqual([
        "Unable to save scheme: A Twitch access token is required.",
        "Unable to delete scheme: A Twitch access token is required.",
      ]);
      expect(byId("scheme-builder-modal").classList.contains("hidden")).toBe(false);
    });

    test("names, ids and colours from the service stay text and checked colours", async () => {
      const dir = mkdtempSync(path.join(tmpdir(), "mirvak-schemes-"));
      const file = path.join(dir, "official.json");
      writeFileSync(file, JSON.stringify(HOSTILE_OFFICIAL));
      await startWith(["--official-schemes", file]);
      await appearance.loadSchemeCatalog();

      const grid = byId("official-scheme-gallery");
      expect(cards("official-scheme-gallery")[1]).toMatchObject({
        name: HOSTILE_OFFICIAL[1]!.nickname.toUpperCase(),
        use: HOSTILE_OFFICIAL[1]!.id,
      });
      expect(grid.querySelectorAll("img, script")).toHaveLength(0);
      expect([...grid.querySelectorAll("*")].some((element) => element.hasAttribute("onmouseover"))).toBe(false);
      const thumbnail = grid.querySelectorAll<HTMLElement>(".scheme-thumbnail")[1]!;
      expect([thumbnail.style.getPropertyValue("--scheme-bg"), thumbnail.style.getPropertyValue("--scheme-button")]).toEqual([
        "#11151e",
        "#c04567",
      ]);
      expect(thumbnail.style.getPropertyValue("--scheme-border")).toBe("#ABCDEF");
      expect(thumbnail.getAttribute("style")).not.toContain("url(");

      useButton(HOSTILE_OFFICIAL[1]!.id).click();
      await vi.waitFor(() => expect(byId("selected-scheme-name").textContent).toBe(`Current Scheme: ${HOSTILE_OFFICIAL[1]!.nickname}`));
      expect(localStorage.getItem("mirvak_selected_scheme")).toBe(HOSTILE_OFFICIAL[1]!.id);
      expect([rootProperty("--bg-color"), rootProperty("--accent-color"), rootProperty("--border-color")]).toEqual([
        "#11151e",
        "#c04567",
        "#ABCDEF",
      ]);
      expect((window as unknown as Record<string, unknown>).__schemeCanary).toBeUndefined();
    });

    test("with the service gone the cached catalog is shown and said to be local", async () => {
      await startWith();
      await setSetting("scheme_catalog_1000", JSON.stringify({ official: [{ id: "c", nickname: "Cached" }], personal: [SUNSET] }));
      host.host.build.serviceBaseUrl = await deadAddress();
      const { lines } = captureOutput();
      // Start-up's part asks nobody: the kept catalog is drawn at once.
      const asked: string[] = [];
      installServiceFetch((input) => {
        asked.push(input);
        return new Promise<Response>(() => {});
      });
      await appearance.showCachedSchemeCatalog();
      installServiceFetch(null);
      expect(asked).toEqual([]);
      expect([cards("official-scheme-gallery")[0]?.name, cards("personal-scheme-gallery")[0]?.name]).toEqual(["CACHED", "SUNSET"]);

      await appearance.loadSchemeCatalog();
      expect(galleryStatus()).toBe("Using locally saved schemes.");
      expect([cards("official-scheme-gallery")[0]?.name, cards("personal-scheme-gallery")[0]?.name]).toEqual(["CACHED", "SUNSET"]);
      expect(lines.some((line) => line.startsWith("[Themes] Official theme catalog unavailable:"))).toBe(true);
      expect(lines.some((line) => line.startsWith("[Themes] Theme server unavailable:"))).toBe(true);
    });

    // The personal catalog carries an official list too; the one just fetched on its own is the
    // newer, and it stays whatever the personal request brings.
    test.each([
      {
        title: "a catalog whose official list is older",
        catalog: { status: 200, body: { ok: true, schemes: { official: [{ id: "stale", nickname: "Stale" }], personal: [SUNSET] } } },
        status: "Official and personal schemes loaded from Mirvak.",
        cached: ["fresh"],
      },
      {
        title: "a failed catalog request",
        catalog: { status: 503, body: { ok: false, error: "Theme storage is down" } },
        status: "Using locally saved schemes.",
        cached: ["kept"],
      },
    ])("the official list fetched first stays after $title", async ({ catalog, status, cached }) => {
      const dir = mkdtempSync(path.join(tmpdir(), "mirvak-schemes-"));
      const file = path.join(dir, "official.json");
      writeFileSync(file, JSON.stringify([{ id: "fresh", nickname: "Fresh" }]));
      await startWith(["--official-schemes", file]);
      await setSetting("scheme_catalog_1000", JSON.stringify({ official: [{ id: "kept", nickname: "Kept" }], personal: [SUNSET] }));
      captureOutput();
      const asked: string[] = [];
      installServiceFetch(async (input, init) => {
        if (!new Headers(init?.headers).has("Authorization")) {
          asked.push("official");
          return fetch(input, init);
        }
        asked.push("catalog");
        return new Response(JSON.stringify(catalog.body), { status: catalog.status, headers: { "Content-Type": "application/json" } });
      });
      try {
        await appearance.loadSchemeCatalog();
      } finally {
        installServiceFetch(null);
      }
      expect(asked).toEqual(["official", "catalog"]);
      expect(galleryStatus()).toBe(status);
      expect(cards("official-scheme-gallery").map((card) => card.name)).toEqual(["FRESH"]);
      expect(cards("personal-scheme-gallery").map((card) => card.name)).toEqual(["SUNSET"]);
      // Only a catalog that arrived is cached; a failed request leaves the cache as it was.
      expect(JSON.parse(await getSetting("scheme_catalog_1000")).official.map((scheme: { id: string }) => scheme.id)).toEqual(cached);
    });

    test("an empty official list says so", async () => {
      await startWith();
      host.host.build.serviceBaseUrl = await deadAddress();
      captureOutput();
      await appearance.loadSchemeCatalog();
      expect(byId("official-scheme-gallery").textContent).toBe("No server schemes are currently available.");
    });
  },
);
