// Checks on the values the user pastes from Twitch's console, and how the secret is shown back.

import { twitchCredentialProblem } from "../twitch/credentialFormat";

export { FIELD_FORM_HINT } from "../twitch/credentialFormat";

// The message for the trimmed value; empty when it has the form of a real Client ID or Secret.
export const validateWizardField = twitchCredentialProblem;

// Enough of the secret to recognise it, never enough to use it.
export function maskSecret(secret: string): string {
  if (secret.length <= 4) return "••••";
  return secret.slice(0, 4) + "•".repeat(Math.max(4, secret.length - 4));
}
