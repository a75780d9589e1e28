// The installation's identity: a random identifier made once and kept in the settings store,
// of which only the SHA-256 hash ever leaves the computer.

import { getSetting, setSetting } from "../store/settingsStore";

export const INSTALLATION_ID_KEY = "local_installation_id";

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export async function computeInstallationHash(): Promise<string> {
  let identifier = await getSetting(INSTALLATION_ID_KEY, "");
  if (!identifier) {
    identifier = crypto.randomUUID();
    await setSetting(INSTALLATION_ID_KEY, identifier);
  }
  return sha256Hex(identifier);
}

export function isInstallationHash(value: unknown): value is string {
  return typeof value === "string" && /^[0-9a-f]{64}$/.test(value);
}
