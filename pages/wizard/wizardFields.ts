// Checks on the values the user pastes from Twitch's console, and how the secret is shown back.

export const FIELD_REQUIRED = "This field is required.";
export const FIELD_HAS_SPACES = "Should not contain spaces.";
export const FIELD_TOO_SHORT = "That looks too short — please check you copied the full value.";

const MIN_LENGTH = 10;

// The message for the trimmed value; empty when it looks like a real Client ID or Secret.
export function validateWizardField(value: string): string {
  const trimmed = value.trim();
  if (!trimmed) return FIELD_REQUIRED;
  if (/\s/.test(trimmed)) return FIELD_HAS_SPACES;
  if (trimmed.length < MIN_LENGTH) return FIELD_TOO_SHORT;
  return "";
}

// Enough of the secret to recognise it, never enough to use it.
export function maskSecret(secret: string): string {
  if (secret.length <= 4) return "••••";
  return secret.slice(0, 4) + "•".repeat(Math.max(4, secret.length - 4));
}
