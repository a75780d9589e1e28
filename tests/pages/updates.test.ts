// The update dialog against a host that answers the updater the way the real one does: the
// check's record, progress events while UPDATE NOW runs, failures as error texts.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { resetEventsForTests } from "../../pages/shell/events";
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  resetUpdaterQueueForTests,
  UPDATER_PROGRESS_EVENT,
  type UpdateProgress,
  type UpdateRecord,
} from "../../pages/shell/updater";
import { relaunch } from "../../pages/shell/process";
import { ALREADY_LATEST, createUpdates, NO_RELEASE_NOTES } from "../../pages/dashboard/updates/updatesFeature";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { openDialog } from "./dialogFixtures";
import { byId, deliverHostEvent, installFakeHost, loadPage, removeFakeHost, type CommandHandler } from "./pageFixtures";

const record = { version: "2.0.0", currentVersion: "1.1.7", body: "Faster chat\nFewer crashes" };

function progressLine(): string {
  return byId("update-progress-status").textContent ?? "";
}

function dialogShown(): boolean {
  return !byId("update-available-modal").classList.contains("hidden");
}

function buttonsEnabled(): [boolean, boolean] {
  return [!byId<HTMLButtonElement>("btn-update-now").disabled, !byId<HTMLButtonElement>("btn-update-later").disabled];
}

// A download that reports `events` and then settles as `outcome` says, recording the progress
// line after each event.
function downloadReporting(events: UpdateProgress[], outcome: Error | null, seen: string[]): CommandHandler {
  return async () => {
    for (const event of events) {
      deliverHostEvent(UPDATER_PROGRESS_EVENT, event);
      seen.push(progressLine());
    }
    if (outcome) throw outcome;
    return null;
  };
}

beforeEach(() => {
  loadPage("index.html");
  resetEventsForTests();
  resetUpdaterQueueForTests();
  clearDiagnosticLogForTests();
});

afterEach(() => {
  removeFakeHost();
  installHost(null);
  vi.restoreAllMocks();
});

describe("the update check", () => {
  test.each([
    ["notes and the running version", record, "Version 2.0.0 is available (you're on 1.1.7).", record.body],
    ["no notes", { ...record, body: "" }, "Version 2.0.0 is available (you're on 1.1.7).", NO_RELEASE_NOTES],
    [
      "no running version",
      { version: "2.0.0", currentVersion: "" },
      "Version 2.0.0 is available (you're on an older version).",
      NO_RELEASE_NOTES,
    ],
    [
      "notes that look like markup",
      { ...record, body: "<img src=x onerror=alert(1)>" },
      "Version 2.0.0 is available (you're on 1.1.7).",
      "<img src=x onerror=alert(1)>",
    ],
  ])("a newer release opens the dialog: %s", async (_name, answer, version, notes) => {
    installHost(installFakeHost({ "updater.check": () => answer }).host);
    await createUpdates().checkForUpdatesInBackground();
    expect(dialogShown()).toBe(true);
    expect(byId("update-version-label").textContent).toBe(version);
    expect(byId("update-notes").textContent).toBe(notes);
    expect(byId("update-notes").children).toHaveLength(0);
    expect(buttonsEnabled()).toEqual([true, true]);
  });

  // The alert is handed in, so what the user is told is read whatever the page's own dialogs are.
  function updatesTelling(told: string[]) {
    return createUpdates({
      check: checkForUpdate,
      downloadAndInstall: downloadAndInstallUpdate,
      restart: relaunch,
      alert: (text) => void told.push(text),
    });
  }

  test("a failed background check is only logged; a manual one says it failed and why", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    installHost(
      installFakeHost({
        "updater.check": () => {
          throw new Error("The update server answered HTTP 502");
        },
      }).host,
    );
    const told: string[] = [];
    const updates = updatesTelling(told);

    await updates.checkForUpdatesInBackground();
    expect(dialogShown()).toBe(false);
    expect(told).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[Updater] Check failed:", expect.any(Error));
    expect(buildLogExcerpt()).toContain("[updater] Check failed: The update server answered HTTP 502");

    const button = byId<HTMLButtonElement>("btn-check-updates");
    const checking = updates.checkForUpdatesNow();
    expect([button.disabled, button.textContent]).toEqual([true, "CHECKING"]);
    await checking;
    expect(told).toEqual(["Could not check for updates: The update server answered HTTP 502"]);
    expect(told[0]).not.toContain(ALREADY_LATEST);
    expect(dialogShown()).toBe(false);
    expect([button.disabled, button.textContent]).toEqual([false, "CHECK FOR UPDATES"]);
  });

  test.each<[string, CommandHandler, string]>([
    ["an answer without a newer release says the app is current", () => null, ALREADY_LATEST],
    [
      "a failure that is no Error still gives its text",
      () => {
        throw "updater unavailable";
      },
      "Could not check for updates: updater unavailable",
    ],
    [
      "a failure without a message still says it failed",
      () => {
        throw new Error("");
      },
      "Could not check for updates: no reason was given",
    ],
  ])("a manual check: %s", async (_name, check, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    installHost(installFakeHost({ "updater.check": check }).host);
    const told: string[] = [];
    await updatesTelling(told).checkForUpdatesNow();
    expect(told).toEqual([text]);
  });
});

describe("UPDATE NOW", () => {
  test.each<[string, UpdateProgress[], string[]]>([
    [
      "with a known size",
      [
        { event: "Started", data: { contentLength: 2048 } },
        { event: "Progress", data: { chunkLength: 512 } },
        { event: "Progress", data: { chunkLength: 1536 } },
        { event: "Finished" },
      ],
      ["Downloading update...", "Downloading update... 25%", "Downloading update... 100%", "Installing update..."],
    ],
    [
      "without a size",
      [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 700 } }, { event: "Finished" }],
      ["Downloading update...", "Downloading update...", "Installing update..."],
    ],
  ])("shows the download %s, then restarts", async (_name, events, lines) => {
    const seen: string[] = [];
    const fake = installFakeHost({
      "updater.check": () => record,
      "updater.download_and_install": downloadReporting(events, null, seen),
      "process.restart": () => null,
    });
    installHost(fake.host);
    const updates = createUpdates();
    await updates.checkForUpdatesInBackground();
    await updates.installPendingUpdate();
    expect(seen).toEqual(lines);
    expect(fake.calls.map((call) => call.cmd)).toEqual(["updater.check", "updater.download_and_install", "process.restart"]);
  });

  test("a refused package shows the failure, logs it and lets the user try again; nothing restarts", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const seen: string[] = [];
    const fake = installFakeHost({
      "updater.check": () => record,
      "updater.download_and_install": downloadReporting(
        [{ event: "Started", data: { contentLength: 10 } }],
        new Error("The update's signature does not match the downloaded file"),
        seen,
      ),
      "process.restart": () => null,
    });
    installHost(fake.host);
    const updates = createUpdates();
    await updates.checkForUpdatesInBackground();
    const installing = updates.installPendingUpdate();
    expect(buttonsEnabled()).toEqual([false, false]);
    await installing;

    expect(progressLine()).toBe("Update failed: The update's signature does not match the downloaded file");
    expect(buttonsEnabled()).toEqual([true, true]);
    expect(buildLogExcerpt()).toContain("[updater] Install failed: The update's signature does not match");
    expect(fake.calls.map((call) => call.cmd)).not.toContain("process.restart");
  });

  test("does nothing before a check found an update, and closing keeps the update for the next click", async () => {
    const fake = installFakeHost({
      "updater.check": () => record,
      "updater.download_and_install": () => null,
      "process.restart": () => null,
    });
    installHost(fake.host);
    const updates = createUpdates();
    await updates.installPendingUpdate();
    expect(fake.calls).toHaveLength(0);

    await updates.checkForUpdatesInBackground();
    byId("update-available-modal").classList.add("hidden");
    await updates.installPendingUpdate();
    expect(fake.calls.map((call) => call.cmd)).toContain("updater.download_and_install");
  });
});

// The host's updater as it behaves towards overlapping requests: one request at a time, a second
// refused while one runs; a check's answer becomes the release on offer; an install that names
// another version than the one on offer is refused. Each check waits until the test answers it.
function hostUpdater() {
  let busy = false;
  let onOffer: UpdateRecord | null = null;
  const installed: string[] = [];
  const unanswered: Array<(answer: UpdateRecord | null) => void> = [];
  const oneAtATime = () => {
    if (busy) throw new Error("The updater is busy with another request");
  };
  const fake = installFakeHost({
    "updater.check": () => {
      oneAtATime();
      busy = true;
      return new Promise((resolve) =>
        unanswered.push((answer) => {
          onOffer = answer;
          busy = false;
          resolve(answer);
        }),
      );
    },
    "updater.download_and_install": (args) => {
      oneAtATime();
      if (!onOffer) throw new Error("No update is available to download; check for updates first");
      if (typeof args.version === "string" && args.version !== onOffer.version) {
        throw new Error(`The update on offer is now version ${onOffer.version}, not ${args.version}; check for updates again`);
      }
      installed.push(onOffer.version);
      return null;
    },
    "process.restart": () => null,
  });
  installHost(fake.host);
  const until = async (check: () => boolean) => {
    while (!check()) await new Promise((resolve) => setTimeout(resolve, 1));
  };
  return {
    fake,
    installed,
    // Answers the oldest check the host is working on, once the page has asked.
    async answerCheck(answer: UpdateRecord | null) {
      await until(() => unanswered.length > 0);
      unanswered.shift()!(answer);
    },
    checksAsked: () => fake.calls.filter((call) => call.cmd === "updater.check").length,
  };
}

describe("overlapping updater requests", () => {
  const newer = { ...record, version: "2.1.0", body: "Even faster" };

  test("a manual check made during the automatic one reports what the check found", async () => {
    const host = hostUpdater();
    const updates = createUpdates();
    const automatic = updates.checkForUpdatesInBackground();
    const manual = updates.checkForUpdatesNow();
    await host.answerCheck(record);
    await Promise.all([automatic, manual]);

    // Nothing was told: the page shows no notice.
    expect(openDialog()).toBeNull();
    expect(dialogShown()).toBe(true);
    expect(byId("update-version-label").textContent).toBe("Version 2.0.0 is available (you're on 1.1.7).");
    expect(host.checksAsked()).toBe(1);
    expect([byId<HTMLButtonElement>("btn-check-updates").disabled, byId("btn-check-updates").textContent]).toEqual([
      false,
      "CHECK FOR UPDATES",
    ]);
  });

  test("a check made while the host is installing waits for the install rather than being refused", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = hostUpdater();
    const updates = createUpdates();
    const first = updates.checkForUpdatesInBackground();
    await host.answerCheck(record);
    await first;
    let failDownload: (error: Error) => void = () => undefined;
    host.fake.handlers["updater.download_and_install"] = () => new Promise((_resolve, reject) => (failDownload = reject));

    const installing = updates.installPendingUpdate();
    const manual = updates.checkForUpdatesNow();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.checksAsked()).toBe(1);
    expect(byId("btn-check-updates").textContent).toBe("CHECKING");
    expect(buttonsEnabled()).toEqual([false, false]);

    failDownload(new Error("The update download failed: connection reset"));
    await installing;
    expect(progressLine()).toBe("Update failed: The update download failed: connection reset");
    await host.answerCheck(record);
    await manual;
    // Nothing was told: the page shows no notice.
    expect(openDialog()).toBeNull();
    expect(host.checksAsked()).toBe(2);
    expect([dialogShown(), buttonsEnabled()]).toEqual([true, [true, true]]);
  });

  test("UPDATE NOW installs the release the dialog shows, not one a check found meanwhile", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = hostUpdater();
    const updates = createUpdates();
    const first = updates.checkForUpdatesInBackground();
    await host.answerCheck(record);
    await first;

    // Another token verification checks again, and the server now offers 2.1.0; the user
    // presses UPDATE NOW on the dialog showing 2.0.0 as that answer comes in.
    const second = updates.checkForUpdatesInBackground();
    await host.answerCheck(newer);
    const installing = updates.installPendingUpdate();
    await Promise.all([second, installing]);

    expect(host.installed).toEqual([]);
    expect(progressLine()).toBe("Update failed: The update on offer is now version 2.1.0, not 2.0.0; check for updates again");
    expect(byId("update-version-label").textContent).toBe("Version 2.0.0 is available (you're on 1.1.7).");
    expect(buttonsEnabled()).toEqual([true, true]);
    expect(host.fake.calls.map((call) => call.cmd)).not.toContain("process.restart");

    // Checking again shows 2.1.0, and that is what UPDATE NOW then installs.
    const third = updates.checkForUpdatesNow();
    await host.answerCheck(newer);
    await third;
    expect(byId("update-version-label").textContent).toBe("Version 2.1.0 is available (you're on 1.1.7).");
    await updates.installPendingUpdate();
    expect(host.installed).toEqual(["2.1.0"]);
    expect(host.fake.calls.filter((call) => call.cmd === "updater.download_and_install").map((call) => call.args)).toEqual([
      { version: "2.0.0" },
      { version: "2.1.0" },
    ]);
  });
});
