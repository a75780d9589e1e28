// A host whose SQL plug-in runs on real SQLite databases (better-sqlite3, in memory), and
// whose credential store is an in-memory map that can be told to fail. It keeps the host's
// contract: connection strings "sqlite:name.db" naming a file of the configuration folder, one
// connection per string, values bound in order with booleans as 0/1, integers as numbers, and
// SQLite's own error texts. The folder is a map of file name to database that outlives
// "sql.close", so a page that opens the same file again finds its data.

import Database, { type Database as SqliteDatabase } from "better-sqlite3";
import { openLocalDatabase, resetLocalDatabaseForTests } from "../../pages/store/localDatabase";
import { installFakeHost, removeFakeHost, type FakeHost } from "./pageFixtures";

export interface SqliteHost extends FakeHost {
  credentials: Map<string, string>;
  // Every credential command rejects with this text until it is set back to null.
  failCredentials(text: string | null): void;
  // The database behind a file, for looking at what the pages wrote.
  inspect(file?: string): SqliteDatabase;
  dispose(): void;
}

type BindValue = string | number | null;

function bindValues(values: unknown): BindValue[] {
  if (values === undefined || values === null) return [];
  if (!Array.isArray(values)) throw new Error("Command sql needs the list argument 'values'");
  return values.map((value) => {
    if (typeof value === "boolean") return value ? 1 : 0;
    if (value === null || typeof value === "string" || typeof value === "number") return value;
    return JSON.stringify(value);
  });
}

function textArg(args: Record<string, unknown>, name: string, cmd: string): string {
  const value = args[name];
  if (typeof value !== "string") throw new Error(`Command ${cmd} needs the text argument '${name}'`);
  return value;
}

export function installSqliteHost(): SqliteHost {
  const files = new Map<string, SqliteDatabase>();
  const connections = new Map<string, SqliteDatabase>();
  const credentials = new Map<string, string>();
  let credentialFailure: string | null = null;

  const fileOf = (name: string): SqliteDatabase => {
    let file = files.get(name);
    if (!file) {
      file = new Database(":memory:");
      files.set(name, file);
    }
    return file;
  };
  const connectionFor = (args: Record<string, unknown>, cmd: string): SqliteDatabase => {
    const connection = textArg(args, "db", cmd);
    const db = connections.get(connection);
    if (!db) throw new Error(`Database ${connection} is not loaded`);
    return db;
  };
  const credentialStore = () => {
    if (credentialFailure !== null) throw new Error(credentialFailure);
    return credentials;
  };

  const fake = installFakeHost({
    "sql.load": (args) => {
      const connection = textArg(args, "db", "sql.load");
      if (!connection.startsWith("sqlite:")) throw new Error("Only sqlite: databases can be opened");
      if (!connections.has(connection)) connections.set(connection, fileOf(connection.slice("sqlite:".length)));
      return connection;
    },
    "sql.select": (args) => {
      const db = connectionFor(args, "sql.select");
      return db.prepare(textArg(args, "query", "sql.select")).all(...bindValues(args.values));
    },
    "sql.execute": (args) => {
      const db = connectionFor(args, "sql.execute");
      const result = db.prepare(textArg(args, "query", "sql.execute")).run(...bindValues(args.values));
      return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
    },
    // All or nothing, like the host: the statements run in order inside one transaction.
    "sql.batch": (args) => {
      const db = connectionFor(args, "sql.batch");
      const statements = args.statements;
      if (!Array.isArray(statements)) throw new Error("Command sql.batch needs the list argument 'statements'");
      const runAll = db.transaction((list: Array<Record<string, unknown>>) =>
        list.map((statement) => {
          const result = db.prepare(textArg(statement, "query", "sql.batch")).run(...bindValues(statement.values));
          return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
        }),
      );
      return runAll(statements as Array<Record<string, unknown>>);
    },
    "sql.close": (args) => {
      const connection = textArg(args, "db", "sql.close");
      connections.delete(connection);
      return true;
    },
    "credentials.get": (args) => credentialStore().get(textArg(args, "key", "credentials.get")) ?? null,
    "credentials.set": (args) => {
      const key = textArg(args, "key", "credentials.set");
      const value = textArg(args, "value", "credentials.set");
      if (value) credentialStore().set(key, value);
      else credentialStore().delete(key);
      return null;
    },
    "credentials.delete": (args) => {
      credentialStore().delete(textArg(args, "key", "credentials.delete"));
      return null;
    },
  });

  return {
    ...fake,
    credentials,
    failCredentials(text) {
      credentialFailure = text;
    },
    inspect(file = "mirvak_local.db") {
      return fileOf(file);
    },
    dispose() {
      for (const db of files.values()) db.close();
      files.clear();
      connections.clear();
    },
  };
}

// One store per test: "open" works on a fresh database file through the fake host, "fallback"
// is a page outside the application shell, working on jsdom's local storage.
export type StoreMode = "open" | "fallback";

let activeHost: SqliteHost | null = null;

export async function openTestStore(mode: StoreMode): Promise<SqliteHost | null> {
  resetLocalDatabaseForTests();
  activeHost = mode === "open" ? installSqliteHost() : null;
  const decided = await openLocalDatabase();
  if (decided !== mode) throw new Error(`The store opened as ${decided}, not ${mode}`);
  return activeHost;
}

export function closeTestStore(): void {
  resetLocalDatabaseForTests();
  activeHost?.dispose();
  activeHost = null;
  removeFakeHost();
  localStorage.clear();
}
