import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { resetEventsForTests } from "../../pages/shell/events";
import { setClockForTests } from "../../pages/shell/clock";
import { showChatConnectionStatus } from "../../pages/dashboard/page/chatConnectionStatus";
import { escapeHtml } from "../../pages/shell/escapeHtml";
import { showAppVersion, updateChannelHeading } from "../../pages/dashboard/page/header";
import type { AddedFeatures } from "../../pages/dashboard/features";
import { NOT_AVAILABLE_TOOLTIP } from "../../pages/dashboard/page/controls";
import { wireDashboard } from "../../pages/dashboard/wiring";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { clearEventSubHandlersForTests, reportEventSubStatus } from "../../pages/twitch/eventSubHandlers";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { startPeriodicRefreshes, stopPeriodicRefreshes, type PeriodicRefreshTasks } from "../../pages/dashboard/page/periodicRefreshes";
import { flashStatus, showLastUpdate } from "../../pages/dashboard/page/statusLine";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { byId, createFakeClock, installFakeHost, loadPage, removeFakeHost, settle, stubFeature, type FakeClock } from "./pageFixtures";

let fakeClock: FakeClock;

beforeEach(() => {
  loadPage("index.html");
  resetPageState();
  clearEventSubHandlersForTests();
  clearDiagnosticLogForTests();
  resetEventsForTests();
  installHost(null);
  fakeClock = createFakeClock();
  setClockForTests(fakeClock.clock);
});

afterEach(() => {
  setClockForTests(null);
  removeFakeHost();
});

const statusText = () => byId("status-server").textContent;

// The page's controls as the entry module binds them, with the given added features (stubs).
function wireWith(added: Partial<Record<keyof AddedFeatures, object>>): void {
  wireDashboardControls(wireDashboard(added as AddedFeatures));
}

describe("flashStatus", () => {
  test("overlapping flashes: the second shows until 2 500 ms after it, then the original text returns", () => {
    flashStatus("Saved");
    fakeClock.advance(1000);
    flashStatus("Copied");
    fakeClock.advance(2499);
    expect(statusText()).toBe("Copied");
    fakeClock.advance(1);
    expect(statusText()).toBe("Last Update: Waiting for Twitch");
    expect(fakeClock.pending()).toEqual([]);
  });

  test("a flash with its own duration restores after exactly that time", () => {
    flashStatus("Pinging", 500);
    fakeClock.advance(499);
    expect(statusText()).toBe("Pinging");
    fakeClock.advance(1);
    expect(statusText()).toBe("Last Update: Waiting for Twitch");
  });

  test("without a status line nothing is shown or scheduled", () => {
    byId("status-server").remove();
    flashStatus("Saved");
    expect(fakeClock.pending()).toEqual([]);
  });

  test("showLastUpdate writes the clock's local time", () => {
    showLastUpdate();
    expect(statusText()).toBe(`Last Update: ${new Date(fakeClock.clock.now()).toLocaleTimeString()}`);
  });

  test("a refresh that ends during a message keeps the message and leaves its own time behind it", () => {
    flashStatus("Banned someone");
    fakeClock.advance(1000);
    showLastUpdate();
    const refreshedAt = `Last Update: ${new Date(fakeClock.clock.now()).toLocaleTimeString()}`;
    expect(statusText()).toBe("Banned someone");
    fakeClock.advance(1500);
    expect(statusText()).toBe(refreshedAt);
  });
});

describe("periodic refreshes", () => {
  function recordRefreshes(): string[] {
    const calls: string[] = [];
    const named = (name: string) => () => void calls.push(name);
    tasks = {
      refreshDashboard: named("refreshDashboard"),
      sendHeartbeat: named("sendHeartbeat"),
      refreshRaidTargets: named("refreshRaidTargets"),
      refreshMemberFlags: named("refreshMemberFlags"),
      refreshViewerChannels: named("refreshViewerChannels"),
    };
    return calls;
  }
  let tasks: PeriodicRefreshTasks = {};

  test("four run at once in order; the bookmark refresh waits a full period", () => {
    const calls = recordRefreshes();
    startPeriodicRefreshes(tasks);
    expect(calls).toEqual(["refreshDashboard", "sendHeartbeat", "refreshRaidTargets", "refreshMemberFlags"]);

    calls.length = 0;
    fakeClock.advance(180_000);
    expect(calls.filter((c) => c === "refreshDashboard")).toHaveLength(3);
    expect(calls.filter((c) => c === "sendHeartbeat")).toHaveLength(3);
    expect(calls.filter((c) => c === "refreshRaidTargets")).toHaveLength(1);
    expect(calls.filter((c) => c === "refreshViewerChannels")).toHaveLength(1);
    expect(calls).not.toContain("refreshMemberFlags");
    fakeClock.advance(120_000);
    expect(calls.filter((c) => c === "refreshMemberFlags")).toHaveLength(1);
  });

  test("starting again (the token check can run twice) leaves exactly one set of five timers", () => {
    recordRefreshes();
    startPeriodicRefreshes(tasks);
    startPeriodicRefreshes(tasks);
    startPeriodicRefreshes(tasks);
    expect(
      fakeClock
        .pending()
        .map((t) => t.repeatMs)
        .sort(),
    ).toEqual([180_000, 180_000, 300_000, 60_000, 60_000].sort());
  });

  test("stop clears every timer and forgets the handles", () => {
    const calls = recordRefreshes();
    startPeriodicRefreshes(tasks);
    stopPeriodicRefreshes();
    calls.length = 0;
    fakeClock.advance(600_000);
    expect(calls).toEqual([]);
    expect(fakeClock.pending()).toEqual([]);
    expect(pageState.timers.refresh).toBeNull();
  });

  test("a refresh that throws or rejects does not stop the others", async () => {
    const errorSpy = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    startPeriodicRefreshes({
      refreshDashboard: () => {
        throw new Error("helix down");
      },
      sendHeartbeat: () => Promise.reject(new Error("service down")),
      refreshRaidTargets: () => void calls.push("raid"),
      refreshMemberFlags: () => void calls.push("flags"),
    });
    await settle();
    expect(calls).toEqual(["raid", "flags"]);
    expect(errorSpy.mock.calls.map((c) => String(c[0]))).toEqual([
      "[Dashboard] refreshDashboard failed:",
      "[Dashboard] sendHeartbeat failed:",
    ]);
  });
});

describe("overlays", () => {
  const overlayClick = (id: string) => byId(id).dispatchEvent(new MouseEvent("click", { bubbles: true }));
  const contentClick = (id: string) =>
    byId(id)
      .querySelector(".modal-content")!
      .dispatchEvent(new MouseEvent("click", { bubbles: true }));
  const isHidden = (id: string) => byId(id).classList.contains("hidden");

  test.each([
    { overlay: "settings-modal", opener: "btn-open-connection-settings", closer: "btn-close-settings" },
    { overlay: "feedback-modal", opener: "btn-open-feedback", closer: "btn-close-feedback" },
    { overlay: "update-available-modal", opener: null, closer: "btn-close-update" },
    { overlay: "update-available-modal", opener: null, closer: "btn-update-later" },
  ])("$overlay: a click in its content keeps it, on the overlay or $closer closes it", ({ overlay, opener, closer }) => {
    wireWith({ serviceClient: stubFeature() });
    const open = () => (opener ? byId(opener).click() : byId(overlay).classList.remove("hidden"));

    open();
    expect(isHidden(overlay)).toBe(false);
    contentClick(overlay);
    expect(isHidden(overlay)).toBe(false);
    overlayClick(overlay);
    expect(isHidden(overlay)).toBe(true);

    open();
    byId(closer).click();
    expect(isHidden(overlay)).toBe(true);
  });

  test.each([
    { overlay: "theme-gallery-modal", closer: "btn-close-theme-gallery" },
    { overlay: "scheme-builder-modal", closer: "btn-close-scheme-builder" },
  ])("$overlay ignores overlay clicks and closes through its button", ({ overlay, closer }) => {
    wireWith({ serviceClient: stubFeature() });
    byId(overlay).classList.remove("hidden");
    overlayClick(overlay);
    expect(isHidden(overlay)).toBe(false);
    byId(closer).click();
    expect(isHidden(overlay)).toBe(true);
  });

  test("opening feedback clears its old status; relaunching the wizard closes the settings first", () => {
    const launches: boolean[] = [];
    wireWith({
      serviceClient: stubFeature(),
      setupWizard: stubFeature({ launchSetupWizard: () => void launches.push(isHidden("settings-modal")) }),
    });
    byId("feedback-status").textContent = "Thanks — your feedback was sent.";
    byId("btn-open-feedback").click();
    expect(byId("feedback-status").textContent).toBe("");

    byId("btn-open-connection-settings").click();
    byId("btn-relaunch-wizard").click();
    expect(launches).toEqual([true]);
  });
});

describe("controls of features this version does not have", () => {
  // Each control with the feature that handles it; the feature is left out of the page.
  test.each([
    { feature: "raids", ids: ["btn-cancel-raid", "btn-dismiss-raid-response"] },
    {
      feature: "appearance",
      ids: ["btn-open-theme-gallery", "btn-new-scheme", "btn-save-scheme", "btn-delete-scheme", "scheme-builder-name"],
    },
    { feature: "updates", ids: ["btn-check-updates", "btn-update-now"] },
    { feature: "serviceClient", ids: ["btn-open-feedback", "btn-submit-feedback"] },
    { feature: "appMode", ids: ["app-mode-select"] },
    { feature: "viewerChannels", ids: ["input-viewer-channel", "btn-dismiss-viewer-response"] },
    { feature: "setupWizard", ids: ["btn-relaunch-wizard"] },
  ] as const)("without $feature they are disabled and say why; with it they work", ({ feature, ids }) => {
    wireWith({});
    for (const id of ids) {
      const control = byId<HTMLButtonElement>(id);
      expect([id, control.disabled, control.title]).toEqual([id, true, NOT_AVAILABLE_TOOLTIP]);
    }
    expect(byId<HTMLButtonElement>("btn-connect-twitch").disabled).toBe(false);

    loadPage("index.html");
    wireWith({ [feature]: stubFeature() });
    for (const id of ids) expect([id, byId<HTMLButtonElement>(id).disabled]).toEqual([id, false]);
  });

  test("a form of a missing feature has every field and button disabled", () => {
    wireWith({});
    const form = byId<HTMLFormElement>("raid-target-form");
    expect([...form.elements].map((field) => (field as HTMLButtonElement).disabled)).not.toContain(false);
    expect(form.title).toBe(NOT_AVAILABLE_TOOLTIP);
  });
});

describe("navigation", () => {
  const activeViews = () => [...document.querySelectorAll(".dashboard-view.active")].map((v) => v.id);
  const activeButtons = () => [...document.querySelectorAll(".nav-button.active")].map((b) => (b as HTMLElement).dataset.view);
  const nav = (view: string) => (document.querySelector(`.nav-button[data-view="${view}"]`) as HTMLElement).click();

  test("a nav button shows its view and marks only itself active", () => {
    wireWith({ serviceClient: stubFeature() });
    expect(activeViews()).toEqual(["view-main"]);
    nav("stream");
    expect(activeViews()).toEqual(["view-stream"]);
    expect(activeButtons()).toEqual(["stream"]);
  });

  test("SETTINGS also reloads the voice list; the RAID CONFIG guard can cancel the switch", () => {
    let voiceLoads = 0;
    let raidAllowed = false;
    wireWith({
      textToSpeech: stubFeature({ loadTtsVoices: () => void voiceLoads++ }),
      raids: stubFeature({ mayOpenRaidConfig: () => raidAllowed }),
    });
    nav("settings");
    expect(voiceLoads).toBe(1);
    nav("raid");
    expect(activeViews()).toEqual(["view-settings"]);
    raidAllowed = true;
    nav("raid");
    expect(activeViews()).toEqual(["view-raid"]);
    expect(voiceLoads).toBe(1);
  });
});

describe("chat connection indicator", () => {
  test.each([
    { status: "connected", text: "CHAT: CONNECTED", cls: "connected" },
    { status: "reconnecting", text: "CHAT: RECONNECTING", cls: "reconnecting" },
    { status: "disconnected", text: "CHAT: OFFLINE", cls: "disconnected" },
    { status: "failed", text: "CHAT: OFFLINE", cls: "disconnected" },
  ])("$status shows $text with only the class $cls, and is logged", ({ status, text, cls }) => {
    const indicator = byId("chat-connection-status");
    indicator.classList.add("connected", "reconnecting", "disconnected");
    showChatConnectionStatus(status);
    expect(indicator.textContent).toBe(text);
    expect([...indicator.classList].filter((c) => ["connected", "reconnecting", "disconnected"].includes(c))).toEqual([cls]);
    expect(buildLogExcerpt()).toContain(`[eventsub] Chat listener status: ${status}`);
  });

  test("the controls subscribe the indicator to EventSub status changes", () => {
    wireWith({});
    reportEventSubStatus("connected");
    expect(byId("chat-connection-status").textContent).toBe("CHAT: CONNECTED");
  });
});

describe("header texts", () => {
  test.each([
    { name: "some_streamer", shown: "SOME_STREAMER" },
    { name: "", shown: "MIRVAK" },
  ])("channel heading for '$name' reads $shown", ({ name, shown }) => {
    pageState.credentials.broadcasterName = name;
    updateChannelHeading();
    expect(byId("display-channel-name").textContent).toBe(shown);
  });

  test("the version from the shell goes into the header and the ABOUT card", async () => {
    installFakeHost({
      "app.info": () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" }),
    });
    await showAppVersion();
    expect(byId("app-version-label").textContent).toBe("MIRVAK DASHBOARD v1.1.7");
    expect(byId("settings-app-version").textContent).toBe("App Version: v1.1.7");
  });

  test("an unreadable version is logged and both texts stay", async () => {
    const errorSpy = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeHost({
      "app.info": () => {
        throw new Error("Command app.info failed: no bundle");
      },
    });
    await showAppVersion();
    expect(errorSpy).toHaveBeenCalledWith(
      "[Version] Unable to read app version:",
      expect.objectContaining({ name: "HostError", message: "Command app.info failed: no bundle" }),
    );
    expect(byId("app-version-label").textContent).toBe("MIRVAK DASHBOARD v3.5 (BETA)");
    expect(byId("settings-app-version").textContent).toBe("App Version: -");
  });
});

test.each([
  { input: `<img src=x onerror="alert('1')">`, output: "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;" },
  { input: "Tom & Jerry", output: "Tom &amp; Jerry" },
  { input: 42, output: "42" },
  { input: null, output: "" },
])("escapeHtml($input)", ({ input, output }) => {
  expect(escapeHtml(input)).toBe(output);
});
