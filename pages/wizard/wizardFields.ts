// Checks on the values the user pastes from Twitch's console, and how the secret is shown back.

export const FIELD_REQUIRED = "This field is required.";
export const FIELD_HAS_SPACES = "Should not contain spaces.";
export const FIELD_TOO_SHORT = "That looks too short — please check you copied the full value.";
export const FIELD_TOO_LONG = "That looks too long — please check you copied only this value.";
export const FIELD_BAD_CHARACTERS = "Twitch's values have only lowercase letters and digits — please check you copied the right value.";
export const FIELD_FORM_HINT = "Twitch shows it as 30 lowercase letters and digits.";

// Twitch issues Client IDs and Secrets in this one form; anything else was miscopied, and
// Twitch would only refuse it later, in a window where the user can no longer fix it.
const TWITCH_VALUE_LENGTH = 30;

// The message for the trimmed value; empty when it has the form of a real Client ID or Secret.
export function validateWizardField(value: string): string {
  const trimmed = value.trim();
  if (!trimmed) return FIELD_REQUIRED;
  if (/\s/.test(trimmed)) return FIELD_HAS_SPACES;
  if (!/^[a-z0-9]+$/.test(trimmed)) return FIELD_BAD_CHARACTERS;
  if (trimmed.length < TWITCH_VALUE_LENGTH) return FIELD_TOO_SHORT;
  if (trimmed.length > TWITCH_VALUE_LENGTH) return FIELD_TOO_LONG;
  return "";
}

// Enough of the secret to recognise it, never enough to use it.
export function maskSecret(secret: string): string {
  if (secret.length <= 4) return "••••";
  return secret.slice(0, 4) + "•".repeat(Math.max(4, secret.length - 4));
}
