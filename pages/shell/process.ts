// Restarting and quitting the application. Both are reserved to the main window; the host
// never answers them because the process ends.

import { invoke } from "./bridge";

export async function relaunch(): Promise<void> {
  await invoke("process.restart");
}

export async function exit(code = 0): Promise<void> {
  await invoke("process.exit", { code });
}
