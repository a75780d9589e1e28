import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { resetEventsForTests } from "../../pages/shell/events";
import { setClockForTests } from "../../pages/shell/clock";
import type { ConnectionFeature } from "../../pages/dashboard/connection/connectionFeature";
import type {
  AppearanceFeature,
  DisplaySettingsFeature,
  DashboardFeatures,
  RaidsFeature,
  ServiceClientFeature,
  SetupWizardFeature,
} from "../../pages/dashboard/features";
import type { StreamInfoFeature } from "../../pages/dashboard/streamInfo/streamInfoFeature";
import { resetLocalDatabaseForTests } from "../../pages/store/localDatabase";
import { emptyTwitchCredentials, pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { startDashboard } from "../../pages/dashboard/startDashboard";
import { wireDashboard } from "../../pages/dashboard/wiring";
import { byId, createFakeClock, installFakeHost, loadPage, readPage, removeFakeHost, settle, type FakeClock } from "./pageFixtures";

let fakeClock: FakeClock;

function appInfoHost() {
  return installFakeHost({
    "app.info": () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" }),
  });
}

beforeEach(() => {
  loadPage("index.html");
  resetPageState();
  resetLocalDatabaseForTests();
  resetEventsForTests();
  installHost(null);
  fakeClock = createFakeClock();
  setClockForTests(fakeClock.clock);
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  setClockForTests(null);
  removeFakeHost();
  localStorage.clear();
});

const rootVisibility = () => document.documentElement.style.visibility;

// Start-up steps that the features provide, in the order they must run.
const ORDERED_STEPS = [
  "openLocalDatabase",
  "computeInstallationHash",
  "setupAuthorizationListeners",
  "completeAuthorizationFromPageUrl",
  "loadCredentials",
  "fillSettingsForm",
  "applySelectedScheme",
  "showCachedStreamInfo",
  "loadRaidTargets",
  "checkActiveRaid",
  "showCachedDonationLink",
  "showCachedAnnouncements",
  "loadDisplaySettings",
  "showCachedSchemeCatalog",
  // Started, not awaited: it asks the product service.
  "loadSchemeCatalog",
  "updateConnectButton",
] as const;

type Step = (...args: never[]) => unknown;
type Overrides = Record<string, Step>;

// A dashboard whose every feature is a recorder: each start-up step notes its name (and whether
// the page was still hidden); the database step is noted by the host's `sql.load`.
function recordSteps(overrides: Overrides = {}): { steps: string[]; features: DashboardFeatures } {
  const steps: string[] = [];
  const recorder =
    (name: string): Step =>
    async () => {
      steps.push(name);
      if (rootVisibility() !== "hidden") steps.push(`${name}: page already visible`);
      if (name === "computeInstallationHash") return "a".repeat(64);
      if (name === "loadCredentials") {
        return {
          credentials: {
            ...emptyTwitchCredentials(),
            clientId: "cid",
            accessToken: "tok",
            broadcasterId: "42",
            broadcasterName: "mirvak_tester",
          },
          storeFailure: null,
        };
      }
      if (name === "completeAuthorizationFromPageUrl") return null;
      return undefined;
    };
  const quiet: Step = () => undefined;
  // Every member of a fake feature: a recorder for a start-up step, an override, or nothing.
  const fake = <T>(names: string[]): T =>
    Object.fromEntries(
      names.map((name) => [name, overrides[name] ?? ((ORDERED_STEPS as readonly string[]).includes(name) ? recorder(name) : quiet)]),
    ) as T;

  const host = appInfoHost();
  host.handlers["sql.load"] =
    (overrides.openLocalDatabase as (() => unknown) | undefined) ??
    (() => {
      steps.push("openLocalDatabase");
      throw new Error("no database in this test");
    });
  const features: DashboardFeatures = {
    connection: fake<ConnectionFeature>([
      "setupAuthorizationListeners",
      "completeAuthorizationFromPageUrl",
      "loadCredentials",
      "fillSettingsForm",
      "updateConnectButton",
      "verifyTwitchConnection",
      "saveConnectionSettings",
      "lookupBroadcasterIdFromForm",
      "toggleTwitchConnection",
      "authorizeFromBanner",
      "selectRedirectUriOnClick",
      "showCredentialStoreFailure",
    ]),
    streamInfo: fake<StreamInfoFeature>([
      "cacheStreamInfo",
      "showStreamPreview",
      "showCachedStreamInfo",
      "loadChannelInformation",
      "saveStreamInfo",
      "normalizeTagsField",
    ]),
    serviceClient: fake<ServiceClientFeature>([
      "computeInstallationHash",
      "sendHeartbeat",
      "showCachedDonationLink",
      "showCachedAnnouncements",
      "submitFeedbackForm",
    ]),
    raids: fake<RaidsFeature>([
      "loadRaidTargets",
      "checkActiveRaid",
      "refreshRaidTargets",
      "stopRaidCountdown",
      "submitRaidTargetForm",
      "dismissRaidResponse",
      "cancelActiveRaid",
      "mayOpenRaidConfig",
    ]),
    appearance: fake<AppearanceFeature>([
      "applySelectedScheme",
      "showCachedSchemeCatalog",
      "loadSchemeCatalog",
      "chooseScheme",
      "openSchemeBuilder",
      "redrawSchemePreview",
      "saveSchemeFromBuilder",
      "deleteSchemeFromBuilder",
    ]),
    displaySettings: fake<DisplaySettingsFeature>([
      "loadDisplaySettings",
      "applyDisplaySettings",
      "saveDisplaySettings",
      "storeDisplaySettingsForm",
      "previewPanelOpacity",
      "chooseRosterLayout",
    ]),
    setupWizard: fake<SetupWizardFeature>(["shouldLaunchSetupWizard", "launchSetupWizard"]),
  };
  return { steps, features };
}

describe("startDashboard", () => {
  test("runs the local steps in order, then shows the page and starts the token check unawaited", async () => {
    const { steps, features } = recordSteps({
      // Never settles: the page must not wait for Twitch.
      verifyTwitchConnection: () => {
        steps.push("verifyTwitchConnection");
        return new Promise<void>(() => {});
      },
      applySelectedScheme: async (userId) => void steps.push(`applySelectedScheme(${userId})`),
    });
    await startDashboard(features);
    await settle();

    expect(steps).toEqual([
      ...ORDERED_STEPS.map((s) => (s === "applySelectedScheme" ? "applySelectedScheme(42)" : s)),
      "verifyTwitchConnection",
    ]);
    expect(rootVisibility()).toBe("visible");
    expect(document.body.style.display).toBe("");
    expect(console.info).toHaveBeenCalledWith("[Dashboard] Page visible");
    expect(pageState.installationHash).toBe("a".repeat(64));
    expect(byId("display-channel-name").textContent).toBe("MIRVAK_TESTER");
    expect(byId("app-version-label").textContent).toBe("MIRVAK DASHBOARD v1.1.7");
  });

  test("a failing local step still shows the page and skips the steps after it", async () => {
    const errorSpy = vi.spyOn(console, "error").mockImplementation(() => {});
    const { steps, features } = recordSteps({
      loadRaidTargets: async () => {
        throw new Error("cache unreadable");
      },
    });
    await startDashboard(features);
    expect(rootVisibility()).toBe("visible");
    expect(steps).toContain("showCachedStreamInfo");
    expect(steps).not.toContain("checkActiveRaid");
    expect(steps).not.toContain("updateConnectButton");
    expect(errorSpy).toHaveBeenCalledWith("[Dashboard] Start-up stopped early:", expect.any(Error));
    expect(console.info).toHaveBeenCalledWith("[Dashboard] Page visible");
  });

  test("a product service that never answers does not keep the page hidden", async () => {
    const { steps, features } = recordSteps({
      loadSchemeCatalog: () => {
        steps.push("loadSchemeCatalog");
        return new Promise<void>(() => {});
      },
    });
    await startDashboard(features);
    expect(rootVisibility()).toBe("visible");
    expect(steps.slice(-2)).toEqual(["loadSchemeCatalog", "updateConnectButton"]);
  });

  test.each([
    { title: "listener setup", step: "setupAuthorizationListeners" as const },
    { title: "the database", step: "openLocalDatabase" as const },
  ])("a failure in $title is logged and start-up goes on", async ({ step }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { steps, features } = recordSteps({ [step]: () => Promise.reject(new Error("no")) });
    await startDashboard(features);
    expect(steps).toContain("updateConnectButton");
    expect(rootVisibility()).toBe("visible");
  });

  test.each([
    { title: "no credentials and the wizard rule holds: the wizard opens", wizardRule: true, expectWizard: true },
    { title: "no credentials and the wizard rule does not hold: nothing opens", wizardRule: false, expectWizard: false },
  ])("$title", async ({ wizardRule, expectWizard }) => {
    const opened: string[] = [];
    const { features } = recordSteps({
      loadCredentials: async () => ({ credentials: emptyTwitchCredentials(), storeFailure: null }),
      shouldLaunchSetupWizard: () => wizardRule,
      launchSetupWizard: () => void opened.push("wizard"),
      verifyTwitchConnection: () => void opened.push("verify"),
    });
    await startDashboard(features);
    expect(opened).toEqual(expectWizard ? ["wizard"] : []);
  });

  test("a start with nothing stored shows the offline header, and no timer runs", async () => {
    appInfoHost();
    expect(rootVisibility()).toBe("hidden");
    await startDashboard(wireDashboard({}));
    await settle();

    expect(rootVisibility()).toBe("visible");
    expect(byId("stat-stream-status").textContent).toBe("STREAM: OFFLINE");
    expect(byId("stat-stream-status").classList.contains("online")).toBe(false);
    expect(byId("chat-connection-status").textContent).toBe("CHAT: OFFLINE");
    expect(byId("status-server").textContent).toBe("Last Update: Waiting for Twitch");
    expect(byId("display-channel-name").textContent).toBe("MIRVAK");
    for (const id of ["stat-chatters-count", "stat-mods-count", "stat-subs-count", "stat-followers-count"]) {
      expect(byId(id).textContent).toBe("0");
    }
    expect(byId("settings-app-version").textContent).toBe("App Version: v1.1.7");
    expect(fakeClock.pending()).toEqual([]);
  });
});

describe("the dashboard page as shipped", () => {
  test("starts hidden on the dark background with the skeleton's starting state", () => {
    const root = document.documentElement;
    expect(root.style.visibility).toBe("hidden");
    // Not laid out either until start-up shows it.
    expect(document.body.style.display).toBe("none");
    expect(root.style.backgroundColor || root.style.background).toMatch(/#11151e|rgb\(17, 21, 30\)/);

    expect(byId("app-version-label").textContent).toBe("MIRVAK DASHBOARD v3.5 (BETA)");
    expect(byId("stat-stream-status").classList.contains("stream-status")).toBe(true);
    expect(byId("twitch-auth-banner").classList.contains("hidden")).toBe(true);
    expect(byId("twitch-auth-banner").textContent).toContain("⚠️ Not connected to Twitch — chatters, mods, and raids won't load.");
    expect(byId("btn-authorize-twitch-banner").textContent).toBe("👾 Authorize with Twitch");
    expect(byId("mirvak-chat-dock").classList.contains("hidden")).toBe(true);

    const navButtons = [...document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")];
    expect(navButtons.map((b) => [b.dataset.view, b.textContent, b.classList.contains("active")])).toEqual([
      ["main", "MAIN", true],
      ["raid", "RAID CONFIG", false],
      ["stream", "STREAM INFO", false],
      ["moderation", "MODERATION", false],
      ["settings", "SETTINGS", false],
    ]);
    expect(byId("nav-button-raid").dataset.view).toBe("raid");
    expect([...byId<HTMLSelectElement>("app-mode-select").options].map((o) => o.value)).toEqual(["streamer", "moderator", "viewer"]);

    const views = [...document.querySelectorAll(".dashboard-view")].map((v) => [v.id, v.classList.contains("active")]);
    expect(views).toEqual([
      ["view-main", true],
      ["view-raid", false],
      ["view-moderation", false],
      ["moderator-target-picker", false],
      ["view-viewer", false],
      ["view-stream", false],
      ["view-settings", false],
    ]);
    const overlays = [
      "settings-modal",
      "feedback-modal",
      "user-card-modal",
      "theme-gallery-modal",
      "scheme-builder-modal",
      "update-available-modal",
    ];
    expect([...document.querySelectorAll(".modal-overlay")].map((o) => o.id).sort()).toEqual([...overlays].sort());
    for (const id of overlays) expect(byId(id).className).toBe("modal-overlay hidden");

    // Ids must be unique, or a script would act on the wrong element.
    const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
  });

  test.each(["index.html", "chatWindow.html", "wizard.html"])("%s starts hidden and loads its bundle and the shared stylesheet", (file) => {
    const html = readPage(file);
    expect(html).toMatch(/<html[^>]*style="visibility: hidden; background: #11151e"/);
    expect(html).toContain('<link rel="stylesheet" href="/assets/styles.css">');
    const bundle = { "index.html": "dashboard", "chatWindow.html": "chatWindow", "wizard.html": "wizard" }[file];
    expect(html).toContain(`<script type="module" src="/assets/${bundle}.js"></script>`);
  });
});

describe("pre-paint colour step", () => {
  function runPrePaint(): void {
    const script = [...document.querySelectorAll("head script:not([src])")];
    expect(script).toHaveLength(1);
    new Function(script[0]!.textContent ?? "")();
  }
  const prop = (name: string) => document.documentElement.style.getPropertyValue(name);

  test("applies only well-formed colours of the signed-in user's stored scheme", () => {
    const scheme = { bgcolor: "#102030", headercolor: "red", buttoncolor: "#abc", cellbackground: "#AABBCC" };
    localStorage.setItem(
      "mirvak_db_settings",
      JSON.stringify({
        twitch_broadcaster_id: "42",
        selected_scheme_42: JSON.stringify(scheme),
        selected_scheme_guest: JSON.stringify({ bgcolor: "#000000" }),
      }),
    );
    runPrePaint();
    expect(prop("--bg-color")).toBe("#102030");
    expect(prop("--panel-bg")).toBe("#AABBCC");
    expect(prop("--header-color")).toBe("");
    expect(prop("--accent-color")).toBe("");
  });

  test.each([
    { title: "no settings mirror", mirror: null },
    { title: "a mirror without any scheme", mirror: JSON.stringify({ twitch_broadcaster_id: "42" }) },
    { title: "a mirror that is not JSON", mirror: "{oops" },
  ])("with $title nothing is set", ({ mirror }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    if (mirror !== null) localStorage.setItem("mirvak_db_settings", mirror);
    const before = document.documentElement.getAttribute("style");
    runPrePaint();
    expect(document.documentElement.getAttribute("style")).toBe(before);
  });
});
