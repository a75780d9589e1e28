// The one form Twitch gives Client IDs and Secrets, checked wherever a user types or pastes one:
// a miscopied value is named at once, not refused later by Twitch in a window where the user can
// no longer fix it.

export const FIELD_REQUIRED = "This field is required.";
export const FIELD_HAS_SPACES = "Should not contain spaces.";
export const FIELD_TOO_SHORT = "That looks too short — please check you copied the full value.";
export const FIELD_TOO_LONG = "That looks too long — please check you copied only this value.";
export const FIELD_BAD_CHARACTERS = "Twitch's values have only lowercase letters and digits — please check you copied the right value.";
export const FIELD_FORM_HINT = "Twitch shows it as 30 lowercase letters and digits.";

const TWITCH_VALUE_LENGTH = 30;

// The message for the trimmed value; empty when it has the form of a real Client ID or Secret.
export function twitchCredentialProblem(value: string): string {
  const trimmed = value.trim();
  if (!trimmed) return FIELD_REQUIRED;
  if (/\s/.test(trimmed)) return FIELD_HAS_SPACES;
  if (!/^[a-z0-9]+$/.test(trimmed)) return FIELD_BAD_CHARACTERS;
  if (trimmed.length < TWITCH_VALUE_LENGTH) return FIELD_TOO_SHORT;
  if (trimmed.length > TWITCH_VALUE_LENGTH) return FIELD_TOO_LONG;
  return "";
}
