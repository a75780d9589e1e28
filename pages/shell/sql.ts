// The SQL plug-in: one SQLite file per connection string ("sqlite:name.db", relative to the
// application's configuration folder). Values are always bound as parameters, never spliced
// into the statement text.

import { invoke } from "./bridge";

export type SqlValue = string | number | boolean | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number | null;
}

export interface SqlStatement {
  query: string;
  values?: SqlValue[];
}

export interface SqlDatabase {
  readonly path: string;
  select<Row = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<Row[]>;
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
  /** Runs the statements in order in one transaction and one round trip: all or nothing. */
  batch(statements: SqlStatement[]): Promise<ExecuteResult[]>;
  close(): Promise<void>;
}

export async function loadDatabase(path: string): Promise<SqlDatabase> {
  await invoke("sql.load", { db: path });
  return databaseHandle(path);
}

/**
 * The statements of a connection, without opening it. The host runs a connection's statements
 * in the order they were sent, so statements sent right behind `loadDatabase` (before its
 * answer) run once the file is open; should the open fail, so do they.
 */
export function databaseHandle(path: string): SqlDatabase {
  return {
    path,
    async select<Row>(query: string, values: SqlValue[] = []) {
      const rows = await invoke<Row[] | null>("sql.select", { db: path, query, values });
      return Array.isArray(rows) ? rows : [];
    },
    execute(query: string, values: SqlValue[] = []) {
      return invoke<ExecuteResult>("sql.execute", { db: path, query, values });
    },
    batch(statements: SqlStatement[]) {
      return invoke<ExecuteResult[]>("sql.batch", {
        db: path,
        statements: statements.map(({ query, values = [] }) => ({ query, values })),
      });
    },
    async close() {
      await invoke("sql.close", { db: path });
    },
  };
}
