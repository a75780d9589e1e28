// JSON entries in the webview's local storage, shared by every page of the application.
// An entry that is missing, unreadable or of the wrong shape reads as the caller's empty
// value, so one damaged entry never stops a page; the next write replaces it whole.

export type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readParsed(key: string): unknown {
  let text: string | null;
  try {
    text = localStorage.getItem(key);
  } catch {
    return undefined;
  }
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readJsonObject(key: string): JsonObject {
  const value = readParsed(key);
  return isJsonObject(value) ? value : {};
}

export function readJsonArray(key: string): unknown[] {
  const value = readParsed(key);
  return Array.isArray(value) ? value : [];
}

// Throws when the storage refuses the write (quota, storage disabled); callers decide
// whether that is worth a warning or an error.
export function writeJson(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

// Creates the entry with the given content only where it does not exist yet.
export function ensureJsonEntry(key: string, initial: unknown): void {
  if (localStorage.getItem(key) === null) writeJson(key, initial);
}
