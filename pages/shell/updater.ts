// The updater plug-in (main window only). The host checks the manifest, downloads, verifies
// the signature and installs; the page only asks and shows progress.

import { invoke } from "./bridge";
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

export async function checkForUpdate(): Promise<UpdateRecord | null> {
  const answer = await invoke<UpdateRecord | null>("updater.check");
  return answer ?? null;
}

async function withProgress(cmd: string, onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  const unlisten = onProgress ? await listen<UpdateProgress>(UPDATER_PROGRESS_EVENT, (e) => onProgress(e.payload)) : null;
  try {
    await invoke(cmd);
  } finally {
    unlisten?.();
  }
}

export function downloadUpdate(onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  return withProgress("updater.download", onProgress);
}

export async function installUpdate(): Promise<void> {
  await invoke("updater.install");
}

export function downloadAndInstallUpdate(onProgress?: (progress: UpdateProgress) => void): Promise<void> {
  return withProgress("updater.download_and_install", onProgress);
}
