// The updater plug-in (main window only). The host checks the manifest, downloads, verifies
// the signature and installs; the page only asks and shows progress.

import { invoke } from "./bridge";
import type { HostCommand } from "./hostCommands";
import { listen } from "./events";

export interface UpdateRecord {
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

export type UpdateProgress =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength?: number } }
  | { event: "Finished"; data?: Record<string, never> };

// The host reports download progress as this event while a download runs.
export const UPDATER_PROGRESS_EVENT = "mirvak://updater-progress";

// The host's updater does one thing at a time and refuses a request that arrives while it is
// busy. A refusal would read as an answer ("no update", "install failed"), so the page asks one
// thing at a time: each request waits for the one before it to settle.
let lastRequest: Promise<unknown> = Promise.resolve();

function oneAtATime<T>(request: () => Promise<T>): Promise<T> {
  const turn = lastRequest.then(request, request);
  lastRequest = turn.catch(() => undefined);
  return turn;
}

// A check asked for while another is still under way would ask the same server the same
// question: it shares that check's answer instead.
let checkUnderWay: Promise<UpdateRecord | null> | null = null;

export function checkForUpdate(): Promise<UpdateRecord | null> {
  if (checkUnderWay) return checkUnderWay;
  const check = oneAtATime(async () => (await invoke<UpdateRecord | null>("updater.check")) ?? null);
  checkUnderWay = check;
  const done = () => {
    if (checkUnderWay === check) checkUnderWay = null;
  };
  check.then(done, done);
  return check;
}

// `version` names the release the user agreed to; the host refuses to fetch or install any other.
async function withProgress(cmd: HostCommand, version: string | undefined, onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  const unlisten = onProgress ? await listen<UpdateProgress>(UPDATER_PROGRESS_EVENT, (e) => onProgress(e.payload)) : null;
  try {
    await invoke(cmd, version === undefined ? undefined : { version });
  } finally {
    unlisten?.();
  }
}

export function downloadUpdate(version?: string, onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  return oneAtATime(() => withProgress("updater.download", version, onProgress));
}

export function installUpdate(version?: string): Promise<void> {
  return oneAtATime(() => withProgress("updater.install", version));
}

export function downloadAndInstallUpdate(version: string, onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  return oneAtATime(() => withProgress("updater.download_and_install", version, onProgress));
}

export function resetUpdaterQueueForTests(): void {
  lastRequest = Promise.resolve();
  checkUnderWay = null;
}
