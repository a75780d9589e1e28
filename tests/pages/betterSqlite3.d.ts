// The part of better-sqlite3 the page tests use to stand in for the host's SQL plug-in.
declare module "better-sqlite3" {
  type BindValue = string | number | bigint | null;

  interface RunResult {
    changes: number;
    lastInsertRowid: number | bigint;
  }

  interface Statement {
    readonly reader: boolean;
    run(...values: BindValue[]): RunResult;
    all(...values: BindValue[]): Array<Record<string, unknown>>;
    get(...values: BindValue[]): Record<string, unknown> | undefined;
  }

  interface Database {
    prepare(sql: string): Statement;
    exec(sql: string): Database;
    // Wraps the function in BEGIN/COMMIT, rolling back when it throws.
    transaction<Args extends unknown[], Result>(run: (...args: Args) => Result): (...args: Args) => Result;
    pragma(source: string): unknown;
    close(): void;
    readonly open: boolean;
  }

  interface DatabaseConstructor {
    new (filename: string, options?: { readonly?: boolean; fileMustExist?: boolean }): Database;
  }

  const Database: DatabaseConstructor;
  export default Database;
  export type { Database };
}
