// A cached list of channels kept per owner (the raid targets, the viewer-mode bookmarks), so a
// list can be drawn before the product service answers: database rows turned into page
// records and back, and the local-storage form used while the page has no database. Each cache
// describes its table once; loading and saving are the same for all of them.

import type { SqlStatement } from "../shell/sql";
import { localDatabase } from "./localDatabase";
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

type ColumnKind = "text" | "flag" | "count";

export interface ChannelListSpec<Entry> {
  table: string;
  // The column holding the owner's ID (the user's broadcaster or user ID).
  ownerColumn: string;
  // Record field and column of each value, in insert order.
  columns: ReadonlyArray<readonly [field: keyof Entry & string, column: string, kind: ColumnKind]>;
  // The field that identifies a channel; entries without it are not cached.
  idField: keyof Entry & string;
  // A channel without a display name is shown by this field.
  nameField: keyof Entry & string;
  orderBy: string;
  fallbackKey: string;
}

export interface CachedChannelList<Entry> {
  load(owner: string): Promise<Entry[]>;
  // Replaces the owner's whole cached list in one transaction; anything that is not a list
  // empties it.
  save(owner: string, list: unknown): Promise<void>;
}

function fromColumn(value: unknown, kind: ColumnKind): string | number | boolean {
  if (kind === "text") return textOf(value);
  if (kind === "flag") return countOf(value) !== 0;
  return countOf(value);
}

function toColumn(value: unknown, kind: ColumnKind): string | number {
  if (kind === "text") return textOf(value);
  if (kind === "flag") return flagOf(value);
  return countOf(value);
}

export function cachedChannelList<Entry>(spec: ChannelListSpec<Entry>): CachedChannelList<Entry> {
  const entryFromRow = (row: Record<string, unknown>): Entry => {
    const entry: Record<string, unknown> = {};
    for (const [field, column, kind] of spec.columns) entry[field] = fromColumn(row[column], kind);
    entry.displayName = textOf(entry.displayName) || entry[spec.nameField];
    return entry as Entry;
  };
  const columnNames = spec.columns.map(([, column]) => column);
  const insert = `INSERT INTO ${spec.table} (${[spec.ownerColumn, ...columnNames].join(", ")}) VALUES (${columnNames.map(() => "?").join(", ")}, ?)`;

  return {
    async load(owner) {
      const db = localDatabase();
      if (!db) return readFallbackList<Entry>(spec.fallbackKey, owner);
      const rows = await db.select(`SELECT * FROM ${spec.table} WHERE ${spec.ownerColumn} = ? ORDER BY ${spec.orderBy}`, [owner]);
      return rows.map(entryFromRow);
    },
    async save(owner, list) {
      const kept = entriesWorthCaching<Record<string, unknown>>(list, (entry) => entry[spec.idField]);
      const db = localDatabase();
      if (!db) {
        writeFallbackList(spec.fallbackKey, owner, kept);
        return;
      }
      const statements: SqlStatement[] = [{ query: `DELETE FROM ${spec.table} WHERE ${spec.ownerColumn} = ?`, values: [owner] }];
      for (const entry of kept) {
        statements.push({ query: insert, values: [owner, ...spec.columns.map(([field, , kind]) => toColumn(entry[field], kind))] });
      }
      await db.batch(statements);
    },
  };
}
