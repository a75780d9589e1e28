// Keeping the app current: the check after each token verification and on CHECK FOR UPDATES,
// the "Update Available" dialog, and UPDATE NOW, which downloads, verifies and installs through
// the host's updater and then restarts into the new version. The shell's updater wrapper runs
// one updater request at a time, so a check made while another runs gets a real answer.

import { errorMessage } from "../../shell/errorMessage";
import { relaunch } from "../../shell/process";
import { checkForUpdate as askUpdater, downloadAndInstallUpdate, type UpdateProgress, type UpdateRecord } from "../../shell/updater";
import { appendDiagnosticLog } from "../../store/diagnosticLog";
import { showNotice } from "../../ui/dialogs";

type Task = () => Promise<void>;

export interface UpdatesFeature {
  // Started without waiting; opens the update dialog itself when a newer version exists.
  checkForUpdatesInBackground: Task;
  checkForUpdatesNow: Task;
  installPendingUpdate: Task;
}

export const NO_RELEASE_NOTES = "No release notes provided.";
export const ALREADY_LATEST = "You're already on the latest version.";

// A check that could not reach an answer says so: telling the user they are current when the
// update server was never heard from would hide exactly the failure they need to know about.
export function checkFailedText(reason: string): string {
  return `Could not check for updates: ${reason || "no reason was given"}`;
}

function element<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function setProgressLine(text: string): void {
  const line = element("update-progress-status");
  if (line) line.textContent = text;
}

function setDialogButtonsEnabled(enabled: boolean): void {
  for (const id of ["btn-update-now", "btn-update-later"]) {
    const button = element<HTMLButtonElement>(id);
    if (button) button.disabled = !enabled;
  }
}

// The version line of the dialog, e.g. "Version 2.0.0 is available (you're on 1.1.7).".
export function versionLine(update: UpdateRecord): string {
  const current = update.currentVersion || "an older version";
  return `Version ${update.version} is available (you're on ${current}).`;
}

// "Downloading update... 25%" once the size is known, without a figure before.
export function progressText(received: number, total: number): string {
  if (total > 0) return `Downloading update... ${Math.round((received / total) * 100)}%`;
  return "Downloading update...";
}

// Restarting is left to the installer on Windows; everywhere else the app starts itself again.
function restartsItself(): boolean {
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent || "";
  return !agent.toLowerCase().includes("windows");
}

export interface UpdatesDependencies {
  check: () => Promise<UpdateRecord | null>;
  // Installs exactly `version`, the release the dialog shows; the host refuses any other.
  downloadAndInstall: (version: string, onProgress: (progress: UpdateProgress) => void) => Promise<void>;
  restart: () => Promise<void>;
  alert: (text: string) => void;
}

const hostUpdater: UpdatesDependencies = {
  check: askUpdater,
  downloadAndInstall: downloadAndInstallUpdate,
  restart: relaunch,
  alert: (text) => void showNotice(text),
};

export interface Updates extends UpdatesFeature {
  checkForUpdate: () => Promise<UpdateRecord | null>;
  showUpdateDialog: (update: UpdateRecord) => void;
}

export function createUpdates(dependencies: UpdatesDependencies = hostUpdater): Updates {
  // The last update shown in the dialog; closing the dialog keeps it.
  let pendingUpdate: UpdateRecord | null = null;
  // From UPDATE NOW until the install settles the dialog belongs to that install: a check that
  // ends meanwhile must not re-enable its buttons or swap the version it is installing.
  let installing = false;

  // The record, none when the release is current, or why the check failed (already logged).
  async function runCheck(): Promise<{ update: UpdateRecord | null } | { failure: string }> {
    try {
      return { update: (await dependencies.check()) ?? null };
    } catch (error) {
      console.warn("[Updater] Check failed:", error);
      const message = errorMessage(error);
      appendDiagnosticLog("updater", `Check failed: ${message}`);
      return { failure: message };
    }
  }

  async function checkForUpdate(): Promise<UpdateRecord | null> {
    const outcome = await runCheck();
    return "update" in outcome ? outcome.update : null;
  }

  function showUpdateDialog(update: UpdateRecord): void {
    if (installing) return;
    pendingUpdate = update;
    const label = element("update-version-label");
    if (label) label.textContent = versionLine(update);
    const notes = element("update-notes");
    if (notes) notes.textContent = update.body ? update.body : NO_RELEASE_NOTES;
    setProgressLine("");
    setDialogButtonsEnabled(true);
    element("update-available-modal")?.classList.remove("hidden");
  }

  async function checkForUpdatesInBackground(): Promise<void> {
    const update = await checkForUpdate();
    if (update) showUpdateDialog(update);
  }

  async function checkForUpdatesNow(): Promise<void> {
    const button = element<HTMLButtonElement>("btn-check-updates");
    const label = button?.textContent ?? "";
    if (button) {
      button.disabled = true;
      button.textContent = "CHECKING";
    }
    try {
      const outcome = await runCheck();
      if ("failure" in outcome) dependencies.alert(checkFailedText(outcome.failure));
      else if (outcome.update) showUpdateDialog(outcome.update);
      else dependencies.alert(ALREADY_LATEST);
    } finally {
      if (button) {
        button.disabled = false;
        button.textContent = label;
      }
    }
  }

  async function installPendingUpdate(): Promise<void> {
    const update = pendingUpdate;
    if (!update || installing) return;
    installing = true;
    setDialogButtonsEnabled(false);
    setProgressLine("Downloading update...");
    let total = 0;
    let received = 0;
    try {
      await dependencies.downloadAndInstall(update.version, (progress) => {
        if (progress.event === "Started") {
          total = progress.data.contentLength ?? 0;
        } else if (progress.event === "Progress") {
          received += progress.data.chunkLength ?? 0;
          setProgressLine(progressText(received, total));
        } else if (progress.event === "Finished") {
          setProgressLine("Installing update...");
        }
      });
      if (restartsItself()) await dependencies.restart();
    } catch (error) {
      console.error("[Updater] Install failed:", error);
      const message = errorMessage(error);
      appendDiagnosticLog("updater", `Install failed: ${message}`);
      setProgressLine(`Update failed: ${message}`);
      setDialogButtonsEnabled(true);
    } finally {
      installing = false;
    }
  }

  return { checkForUpdate, showUpdateDialog, checkForUpdatesInBackground, checkForUpdatesNow, installPendingUpdate };
}
