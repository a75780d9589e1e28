// The TwitchCredentials record every page loads to reach Twitch. Each field is a setting; the
// client secret and the two tokens are kept by the settings store in the operating system's
// credential store, so nothing here ever holds them in clear text on disk.

import { DEFAULT_REDIRECT_URI, emptyTwitchCredentials, type TwitchCredentials } from "../dashboard/pageState";
import { getSetting, setSetting } from "../store/settingsStore";

export { DEFAULT_REDIRECT_URI, emptyTwitchCredentials, type TwitchCredentials };

type TextField = Exclude<keyof TwitchCredentials, "expiresAt">;

// Table order: reads and writes go through the settings in this order.
const TEXT_FIELD_KEYS: ReadonlyArray<readonly [TextField, string]> = [
  ["clientId", "twitch_client_id"],
  ["clientSecret", "twitch_client_secret"],
  ["redirectUri", "twitch_redirect_uri"],
  ["broadcasterId", "twitch_broadcaster_id"],
  ["broadcasterName", "twitch_broadcaster_name"],
  ["accessToken", "twitch_access_token"],
  ["refreshToken", "twitch_refresh_token"],
];

export const EXPIRES_AT_KEY = "twitch_expires_at";

export async function loadTwitchCredentials(): Promise<TwitchCredentials> {
  const credentials = emptyTwitchCredentials();
  for (const [field, key] of TEXT_FIELD_KEYS) {
    credentials[field] = await getSetting(key, credentials[field]);
  }
  const expiresAt = Number.parseInt(await getSetting(EXPIRES_AT_KEY, "0"), 10);
  credentials.expiresAt = Number.isFinite(expiresAt) ? expiresAt : 0;
  return credentials;
}

// Writes only the fields present, so a token renewal never touches the client identity and a
// settings save never touches the tokens.
export async function saveTwitchCredentials(changes: Partial<TwitchCredentials>): Promise<void> {
  for (const [field, key] of TEXT_FIELD_KEYS) {
    const value = changes[field];
    if (value !== undefined) await setSetting(key, String(value).trim());
  }
  if (changes.expiresAt !== undefined) {
    await setSetting(EXPIRES_AT_KEY, String(Math.trunc(Number(changes.expiresAt) || 0)));
  }
}
