// The TwitchCredentials record every page loads to reach Twitch. Each field is a setting; the
// client secret and the two tokens are kept by the settings store in the operating system's
// credential store, so nothing here ever holds them in clear text on disk.

import { errorMessage } from "../shell/errorMessage";
import { getSetting, isCredentialSettingKey, setSetting } from "../store/settingsStore";

export interface TwitchCredentials {
  clientId: string;
  clientSecret: string;
  redirectUri: string;
  broadcasterId: string;
  broadcasterName: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: number; // Unix seconds, 0 when no expiry is stored
}

export const DEFAULT_REDIRECT_URI = "http://localhost:1420/auth-callback";

export function emptyTwitchCredentials(): TwitchCredentials {
  return {
    clientId: "",
    clientSecret: "",
    redirectUri: DEFAULT_REDIRECT_URI,
    broadcasterId: "",
    broadcasterName: "",
    accessToken: "",
    refreshToken: "",
    expiresAt: 0,
  };
}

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

async function readFields(which: (key: string) => boolean): Promise<TwitchCredentials> {
  const credentials = emptyTwitchCredentials();
  // All at once: every read is a bridge round trip (the secrets a Secret Service look-up), and
  // start-up waits for the slowest one, not for their sum.
  const reads = TEXT_FIELD_KEYS.filter(([, key]) => which(key)).map(async ([field, key]) => {
    credentials[field] = await getSetting(key, credentials[field]);
  });
  const [storedExpiry] = await Promise.all([getSetting(EXPIRES_AT_KEY, "0"), ...reads]);
  const expiresAt = Number.parseInt(storedExpiry, 10);
  credentials.expiresAt = Number.isFinite(expiresAt) ? expiresAt : 0;
  return credentials;
}

// Fails when the credential store does not answer: a secret that cannot be read is not a
// secret that is not stored.
export function loadTwitchCredentials(): Promise<TwitchCredentials> {
  return readFields(() => true);
}

export interface CredentialsRead {
  credentials: TwitchCredentials;
  // The credential store's failure, or null when every field was read.
  storeFailure: string | null;
}

// For start-up, which must still show what it can: when the secrets cannot be read, every
// plain field comes back as stored, the secrets empty, and the failure to tell the user.
export async function readTwitchCredentials(): Promise<CredentialsRead> {
  try {
    return { credentials: await loadTwitchCredentials(), storeFailure: null };
  } catch (error) {
    const credentials = await readFields((key) => !isCredentialSettingKey(key));
    return { credentials, storeFailure: errorMessage(error) };
  }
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
