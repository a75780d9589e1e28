// Opening an address in the system browser (http, https or mailto; the host refuses others).

import { invoke } from "./bridge";

export async function openUrl(url: string): Promise<void> {
  await invoke("opener.open_url", { url });
}
