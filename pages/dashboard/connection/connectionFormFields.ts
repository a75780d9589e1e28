// The four fields of the Twitch connection settings modal, filled from and read into the
// stored credentials.

import type { TwitchCredentials } from "../page/pageState";
import { FIELD_FORM_HINT, twitchCredentialProblem } from "../../twitch/credentialFormat";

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

export interface CredentialFormProblem {
  message: string;
  fieldId: string;
}

// The first typed Client ID or Secret that is not in Twitch's form; an empty field is left to the
// caller, since saving may clear a value while connecting needs both.
export function credentialFormProblem(clientId: string, clientSecret: string): CredentialFormProblem | null {
  for (const [value, label, fieldId] of [
    [clientId, "Twitch Client ID", "input-client-id"],
    [clientSecret, "Twitch Client Secret", "input-client-secret"],
  ] as const) {
    const problem = value ? twitchCredentialProblem(value) : "";
    if (problem) return { message: `${label}: ${problem} ${FIELD_FORM_HINT}`, fieldId };
  }
  return null;
}
