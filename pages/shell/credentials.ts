// The operating system's credential store, one item per key. There is no clear-text fallback:
// when no store answers, these calls fail with the host's text.

import { invoke } from "./bridge";

export async function getCredential(key: string): Promise<string | null> {
  const value = await invoke<string | null>("credentials.get", { key });
  return typeof value === "string" ? value : null;
}

export async function setCredential(key: string, value: string): Promise<void> {
  await invoke("credentials.set", { key, value });
}

export async function deleteCredential(key: string): Promise<void> {
  await invoke("credentials.delete", { key });
}
