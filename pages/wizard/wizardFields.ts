// Checks on the values the user pastes from Twitch's console, and how the secret is shown back.

export { FIELD_FORM_HINT } from "../twitch/credentialFormat";

// Enough of the secret to recognise it, never enough to use it.
export function maskSecret(secret: string): string {
  if (secret.length <= 4) return "••••";
  return secret.slice(0, 4) + "•".repeat(Math.max(4, secret.length - 4));
}
