// The four fields of the Twitch connection settings modal, filled from and read into the
// stored credentials.

import type { TwitchCredentials } from "../page/pageState";

export function readFormField(id: string): string {
  const field = document.getElementById(id) as HTMLInputElement | null;
  return field?.value.trim() ?? "";
}

export function setFormField(id: string, value: string): void {
  const field = document.getElementById(id) as HTMLInputElement | null;
  if (field) field.value = value;
}

export function focusFormField(id: string): void {
  (document.getElementById(id) as HTMLInputElement | null)?.focus();
}

export function fillSettingsForm(credentials: TwitchCredentials): void {
  setFormField("input-client-id", credentials.clientId ?? "");
  setFormField("input-client-secret", credentials.clientSecret ?? "");
  setFormField("input-broadcaster-name", credentials.broadcasterName ?? "");
  setFormField("input-broadcaster-id", credentials.broadcasterId ?? "");
}
