// Restarting and quitting the application. Both are reserved to the main window. The host
// answers, then closes the windows and ends its loop; a restart then starts the program again
// (after an installed update, the new version).

import { invoke } from "./bridge";

export async function relaunch(): Promise<void> {
  await invoke("process.restart");
}

export async function exit(code = 0): Promise<void> {
  await invoke("process.exit", { code });
}
