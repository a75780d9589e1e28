// What the raid-target and viewer-channel caches share: turning database rows into page
// records and back, and the local-storage form used while the page has no database.

import { isJsonObject, readJsonObject, writeJson } from "./localStorageJson";

export function textOf(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

export function flagOf(value: unknown): 0 | 1 {
  return value ? 1 : 0;
}

export function countOf(value: unknown): number {
  const count = Number(value);
  return Number.isFinite(count) ? count : 0;
}

// The database keeps one row per channel ID, and a record without an ID could never be found
// again, so only the first record of each ID is cached, in list order.
export function entriesWorthCaching<Entry>(list: unknown, idOf: (entry: Record<string, unknown>) => unknown): Entry[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const kept: Entry[] = [];
  for (const entry of list) {
    if (!isJsonObject(entry)) continue;
    const id = textOf(idOf(entry));
    if (!id || seen.has(id)) continue;
    seen.add(id);
    kept.push(entry as Entry);
  }
  return kept;
}

export function readFallbackList<Entry>(storageKey: string, owner: string): Entry[] {
  const list = readJsonObject(storageKey)[owner];
  return Array.isArray(list) ? (list as Entry[]) : [];
}

export function writeFallbackList(storageKey: string, owner: string, list: unknown[]): void {
  const lists = readJsonObject(storageKey);
  lists[owner] = list;
  writeJson(storageKey, lists);
}
