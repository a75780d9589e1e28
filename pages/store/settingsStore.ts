// The settings store: text values by key, read from the database, then from the settings
// mirror in local storage, then the caller's default. Every write also lands in the mirror,
// so a page without the database (and the dashboard's pre-paint colour step) still sees it.
//
// The three Twitch secrets are settings by name only: they live in the operating system's
// credential store and are moved out of the table and the mirror wherever an older
// installation left them. Their values never reach a log line or an error text here.

import { deleteCredential, getCredential, setCredential } from "../shell/credentials";
import type { SqlDatabase } from "../shell/sql";
import { localDatabase, SETTINGS_MIRROR_KEY } from "./localDatabase";
import { readJsonObject, writeJson } from "./localStorageJson";

export const CREDENTIAL_SETTING_KEYS = ["twitch_client_secret", "twitch_access_token", "twitch_refresh_token"] as const;

export function isCredentialSettingKey(key: string): boolean {
  return (CREDENTIAL_SETTING_KEYS as readonly string[]).includes(key);
}

// Records are turned into JSON text by their owners; this only keeps an object from
// becoming "[object Object]" and a missing value from becoming "null".
function settingText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// Start-up reads a dozen settings one after another, each a round trip to the database. While
// the page starts they are answered from one read of the whole table, begun as soon as the
// database is open (see readSettingsSnapshotAhead); this page's writes meanwhile are applied to
// it. A value too long to be worth carrying along is read on its own when asked for.
const SNAPSHOT_VALUE_LIMIT = 16_384;

interface SettingsSnapshot {
  values: Map<string, string>;
  // Keys in the table whose value was left out for its length.
  long: Set<string>;
}

let snapshot: Promise<SettingsSnapshot | null> | null = null;

function tableText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

async function readSnapshot(db: SqlDatabase): Promise<SettingsSnapshot | null> {
  try {
    const rows = await db.select<{ key: unknown; value: unknown; long: unknown }>(
      "SELECT key, CASE WHEN length(value) <= ? THEN value END AS value, length(value) > ? AS long FROM settings",
      [SNAPSHOT_VALUE_LIMIT, SNAPSHOT_VALUE_LIMIT],
    );
    const taken: SettingsSnapshot = { values: new Map(), long: new Set() };
    for (const row of rows) {
      if (row.long) taken.long.add(String(row.key));
      else taken.values.set(String(row.key), tableText(row.value));
    }
    return taken;
  } catch (error) {
    // Each read then asks the table on its own, as it does once the page runs.
    console.warn("[Database] SQLite settings snapshot error:", error);
    return null;
  }
}

// Reads the whole settings table now; until forgetSettingsSnapshot, reads are answered from it.
export function readSettingsSnapshotAhead(): void {
  const db = localDatabase();
  if (db) snapshot = readSnapshot(db);
}

// From here on every read asks the table afresh: other windows write settings too.
export function forgetSettingsSnapshot(): void {
  snapshot = null;
}

// Applies one of this page's writes to the snapshot, after every change queued before it.
function changeSnapshot(key: string, text: string | null): void {
  snapshot =
    snapshot?.then((taken) => {
      if (!taken) return taken;
      taken.long.delete(key);
      if (text === null) taken.values.delete(key);
      else taken.values.set(key, text);
      return taken;
    }) ?? null;
}

async function readFromTable(key: string): Promise<string> {
  const db = localDatabase();
  if (!db) return "";
  const taken = await snapshot;
  // A key the table does not hold reads as empty, as its query would answer.
  if (taken && !taken.long.has(key)) return taken.values.get(key) ?? "";
  try {
    const rows = await db.select<{ value: unknown }>("SELECT value FROM settings WHERE key = ?", [key]);
    return tableText(rows[0]?.value);
  } catch (error) {
    console.warn("[Database] SQLite getSetting error:", error);
    return "";
  }
}

// The mirror answers for a key it holds even when the value is empty; undefined otherwise.
function readFromMirror(key: string): string | undefined {
  const mirror = readJsonObject(SETTINGS_MIRROR_KEY);
  if (!Object.prototype.hasOwnProperty.call(mirror, key)) return undefined;
  return settingText(mirror[key]);
}

function updateMirror(change: (mirror: Record<string, unknown>) => void): void {
  try {
    const mirror = readJsonObject(SETTINGS_MIRROR_KEY);
    change(mirror);
    writeJson(SETTINGS_MIRROR_KEY, mirror);
  } catch (error) {
    console.warn("[Database] localStorage setSetting error:", error);
  }
}

// Removes a secret from every clear-text place it may have been left in.
async function forgetClearTextSecret(key: string): Promise<void> {
  updateMirror((mirror) => {
    delete mirror[key];
  });
  const db = localDatabase();
  if (!db) return;
  changeSnapshot(key, null);
  await db.execute("DELETE FROM settings WHERE key = ?", [key]);
}

// Reads of the secrets started ahead of their use (see readCredentialSettingsAhead), each
// answered once. A write of a key drops its read, which may hold the value from before.
const readsAhead = new Map<string, Promise<string | null>>();

// Starts reading the stored secrets now, so that a page which opens its database first and
// reads its credentials right after waits for the credential store and the database at the
// same time rather than one after the other. Only the store is asked: what an older
// installation left in clear text is still looked for, and moved, when the secret is read.
export function readCredentialSettingsAhead(): void {
  for (const key of CREDENTIAL_SETTING_KEYS) {
    const read = getCredential(key);
    // A failure belongs to the read that takes it over; one never taken over is no failure.
    read.catch(() => {});
    readsAhead.set(key, read);
  }
}

// Reads not taken over by now are let go: from here on the store is asked afresh, since another
// window may have changed a secret since.
export function forgetCredentialSettingsReadAhead(): void {
  readsAhead.clear();
}

function takeReadAhead(key: string): Promise<string | null> | undefined {
  const read = readsAhead.get(key);
  readsAhead.delete(key);
  return read;
}

async function getCredentialSetting(key: string, fallback: string): Promise<string> {
  const stored = await (takeReadAhead(key) ?? getCredential(key));
  if (stored) return stored;
  const left = (await readFromTable(key)) || readFromMirror(key) || "";
  if (!left) return fallback;
  await setCredential(key, left);
  try {
    await forgetClearTextSecret(key);
  } catch (error) {
    // The secret is safe in the credential store and the read still answers; the next write
    // of this key removes the clear-text copy again.
    console.warn("[Database] SQLite getSetting error:", error);
  }
  return left;
}

async function setCredentialSetting(key: string, text: string): Promise<void> {
  readsAhead.delete(key);
  if (text) await setCredential(key, text);
  else await deleteCredential(key);
  await forgetClearTextSecret(key);
}

export async function getSetting(key: string, fallback = ""): Promise<string> {
  if (isCredentialSettingKey(key)) return getCredentialSetting(key, fallback);
  const fromTable = await readFromTable(key);
  if (fromTable) return fromTable;
  return readFromMirror(key) ?? fallback;
}

export async function setSetting(key: string, value: unknown): Promise<void> {
  const text = settingText(value);
  if (isCredentialSettingKey(key)) return setCredentialSetting(key, text);
  updateMirror((mirror) => {
    mirror[key] = text;
  });
  const db = localDatabase();
  if (db) {
    changeSnapshot(key, text);
    await db.execute("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = ?", [key, text, text]);
  }
}
