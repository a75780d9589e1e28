// The page's handle on mirvak_local.db. Each page decides once, at start, whether it works on
// the database ("open") or on the webview's local storage ("fallback"); the decision holds for
// the page's lifetime, so no operation ever sees the two mixed within one page.

import { isInsideHost } from "../shell/bridge";
import { databaseHandle, loadDatabase, type SqlDatabase } from "../shell/sql";
import { LOCAL_SCHEMA_STATEMENTS } from "./localSchema";
import { ensureJsonEntry } from "./localStorageJson";

export const LOCAL_DATABASE_PATH = "sqlite:mirvak_local.db";
export const SETTINGS_MIRROR_KEY = "mirvak_db_settings";
export const FALLBACK_QUEUE_KEY = "mirvak_db_queue";

export type LocalDatabaseMode = "open" | "fallback";

let database: SqlDatabase | null = null;
let opening: Promise<LocalDatabaseMode> | null = null;

// The open database, or null while the page works on local storage (or has not opened yet).
export function localDatabase(): SqlDatabase | null {
  return database;
}

async function openInsideHost(): Promise<SqlDatabase | null> {
  // Start-up waits for this. The schema is sent right behind the open, without waiting for its
  // answer, and goes as one transaction: it is either all there or not touched at all.
  const [loaded, schema] = await Promise.allSettled([
    loadDatabase(LOCAL_DATABASE_PATH),
    databaseHandle(LOCAL_DATABASE_PATH).batch(LOCAL_SCHEMA_STATEMENTS.map((query) => ({ query }))),
  ]);
  if (loaded.status === "fulfilled" && schema.status === "fulfilled") {
    console.info("[Database] SQLite initialized successfully.");
    return loaded.value;
  }
  const failure = loaded.status === "rejected" ? loaded : (schema as PromiseRejectedResult);
  console.warn("[Database] SQLite init failed, using localStorage fallback:", failure.reason);
  // A handle whose schema is incomplete must not be used; close it so the host lets go too.
  if (loaded.status === "fulfilled") await loaded.value.close().catch(() => {});
  return null;
}

function prepareFallback(): void {
  console.info("[Database] Using LocalStorage browser fallback database.");
  try {
    ensureJsonEntry(SETTINGS_MIRROR_KEY, {});
    ensureJsonEntry(FALLBACK_QUEUE_KEY, []);
  } catch (error) {
    // Storage that refuses writes still lets the page run; reads then answer empty.
    console.warn("[Database] localStorage fallback could not be prepared:", error);
  }
}

async function decide(): Promise<LocalDatabaseMode> {
  const opened = isInsideHost() ? await openInsideHost() : null;
  if (opened) {
    database = opened;
    return "open";
  }
  prepareFallback();
  return "fallback";
}

// Never fails: every failure ends in the fallback. Later calls answer the first decision.
export function openLocalDatabase(): Promise<LocalDatabaseMode> {
  opening ??= decide();
  return opening;
}

// Tests start each case with a page that has not decided yet.
export function resetLocalDatabaseForTests(): void {
  database = null;
  opening = null;
}
