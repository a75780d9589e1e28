import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import {
  forgetCredentialSettingsReadAhead,
  forgetSettingsSnapshot,
  getSetting,
  readCredentialSettingsAhead,
  readSettingsSnapshotAhead,
  setSetting,
} from "../../pages/store/settingsStore";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

const MIRROR = "mirvak_db_settings";
const mirror = (): Record<string, unknown> => JSON.parse(localStorage.getItem(MIRROR) ?? "{}");
const tableValue = (host: SqliteHost, key: string) => host.inspect().prepare("SELECT value FROM settings WHERE key = ?").get(key)?.value;

// Everything the page scripts wrote to the console during the test, as one text.
let consoleText: () => string;

beforeEach(() => {
  installHost(null);
  const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) => vi.spyOn(console, level).mockImplementation(() => {}));
  consoleText = () =>
    spies
      .flatMap((spy) => spy.mock.calls.flat())
      .map((arg) => (arg instanceof Error ? `${arg.message} ${arg.stack}` : typeof arg === "string" ? arg : JSON.stringify(arg)))
      .join("\n");
});

afterEach(() => {
  forgetSettingsSnapshot();
  closeTestStore();
});

describe("reading a setting with the database open", () => {
  test.each([
    { title: "a key never written reads as the default", table: undefined, mirrored: undefined, expected: "fallback" },
    { title: "a key written as empty reads as empty, not the default", table: "", mirrored: "", expected: "" },
    { title: "a value only in the mirror is found", table: undefined, mirrored: "dark", expected: "dark" },
    { title: "an empty value in the table does not hide the mirror", table: "", mirrored: "dark", expected: "dark" },
    { title: "the table's value wins over the mirror", table: "light", mirrored: "dark", expected: "light" },
  ])("$title", async ({ table, mirrored, expected }) => {
    const host = (await openTestStore("open"))!;
    if (table !== undefined) host.inspect().prepare("INSERT INTO settings (key, value) VALUES ('theme', ?)").run(table);
    if (mirrored !== undefined) localStorage.setItem(MIRROR, JSON.stringify({ theme: mirrored }));
    expect(await getSetting("theme", "fallback")).toBe(expected);
  });

  test("a failing query is logged and the mirror answers", async () => {
    const host = (await openTestStore("open"))!;
    host.inspect().exec("DROP TABLE settings");
    localStorage.setItem(MIRROR, JSON.stringify({ theme: "dark" }));
    expect(await getSetting("theme")).toBe("dark");
    expect(console.warn).toHaveBeenCalledWith(
      "[Database] SQLite getSetting error:",
      expect.objectContaining({ message: "no such table: settings" }),
    );
  });
});

describe("the settings read in one query while the page starts", () => {
  const selects = (host: SqliteHost) => host.calls.filter((call) => call.cmd === "sql.select").length;
  const setInTable = (host: SqliteHost, key: string, value: string) =>
    host
      .inspect()
      .prepare("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .run(key, value);

  test("reads are answered from one query, with this page's writes; once let go, the table is asked again", async () => {
    const host = (await openTestStore("open"))!;
    setInTable(host, "theme", "light");
    setInTable(host, "twitch_client_id", "client-1");
    setInTable(host, "empty_in_table", "");
    localStorage.setItem(MIRROR, JSON.stringify({ only_mirrored: "m", empty_in_table: "from-mirror" }));
    const before = selects(host);

    readSettingsSnapshotAhead();
    expect(await getSetting("theme")).toBe("light");
    expect(await getSetting("twitch_client_id")).toBe("client-1");
    expect(await getSetting("never_written", "fallback")).toBe("fallback");
    expect(await getSetting("only_mirrored")).toBe("m");
    expect(await getSetting("empty_in_table")).toBe("from-mirror");
    const writing = setSetting("theme", "dark");
    expect(await getSetting("theme")).toBe("dark");
    await writing;
    expect(selects(host) - before).toBe(1);

    // Another window writes; the page now runs, and sees it.
    forgetSettingsSnapshot();
    setInTable(host, "twitch_client_id", "client-from-the-wizard");
    expect(await getSetting("twitch_client_id")).toBe("client-from-the-wizard");
    expect(tableValue(host, "theme")).toBe("dark");
  });

  test("a value too long to carry along is read on its own, whole", async () => {
    const host = (await openTestStore("open"))!;
    const catalog = "x".repeat(40_000);
    setInTable(host, "scheme_catalog", catalog);
    readSettingsSnapshotAhead();
    const before = selects(host);
    expect(await getSetting("scheme_catalog")).toBe(catalog);
    expect(selects(host) - before).toBe(1);
  });

  test("a failed snapshot is logged and each read asks the table", async () => {
    const host = (await openTestStore("open"))!;
    host.inspect().exec("ALTER TABLE settings RENAME TO settings_moved");
    readSettingsSnapshotAhead();
    host.inspect().exec("ALTER TABLE settings_moved RENAME TO settings");
    setInTable(host, "theme", "light");
    expect(await getSetting("theme")).toBe("light");
    expect(consoleText()).toContain("[Database] SQLite settings snapshot error:");
  });
});

describe.each(["open", "fallback"] as const)("writing settings (%s)", (mode) => {
  test("values are stored as text in the table and the mirror, and read back", async () => {
    const host = await openTestStore(mode);
    await setSetting("twitch_expires_at", 42);
    await setSetting("twitch_broadcaster_name", "");
    await setSetting("local_display_settings", '{"opacity":80}');

    expect(mirror()).toEqual({ twitch_expires_at: "42", twitch_broadcaster_name: "", local_display_settings: '{"opacity":80}' });
    if (host) expect(tableValue(host, "twitch_expires_at")).toBe("42");
    expect(await getSetting("twitch_expires_at", "0")).toBe("42");
    expect(await getSetting("twitch_broadcaster_name", "nobody")).toBe("");
  });

  test("a mirror that is not valid JSON reads as empty and the next write replaces it", async () => {
    await openTestStore(mode);
    localStorage.setItem(MIRROR, "{not json");
    expect(await getSetting("theme", "fallback")).toBe("fallback");
    await setSetting("theme", "dark");
    expect(mirror()).toEqual({ theme: "dark" });
  });
});

test("a database error on writing reaches the caller after the mirror was written", async () => {
  const host = (await openTestStore("open"))!;
  host.inspect().exec("DROP TABLE settings");
  await expect(setSetting("theme", "dark")).rejects.toThrow("no such table: settings");
  expect(mirror()).toEqual({ theme: "dark" });
});

describe("the three Twitch secrets", () => {
  const SECRETS = [
    { key: "twitch_client_secret", value: "cs-7f3a9b2c" },
    { key: "twitch_access_token", value: "at-5e1d0c8b" },
    { key: "twitch_refresh_token", value: "rt-4a6f2e9d" },
  ];

  test.each(SECRETS)("$key lives in the credential store, never in the table, the mirror or the console", async ({ key, value }) => {
    const host = (await openTestStore("open"))!;
    await setSetting(key, value);
    expect(host.credentials.get(key)).toBe(value);
    expect(tableValue(host, key)).toBeUndefined();
    expect(localStorage.getItem(MIRROR)).not.toContain(value);
    expect(await getSetting(key)).toBe(value);

    await setSetting(key, "");
    expect(host.credentials.has(key)).toBe(false);
    expect(await getSetting(key, "none")).toBe("none");
    expect(consoleText()).not.toContain(value);
  });

  test("a client secret left in the table and the mirror by an older installation moves to the credential store on first read", async () => {
    const host = (await openTestStore("open"))!;
    host.inspect().prepare("INSERT INTO settings (key, value) VALUES ('twitch_client_secret', 'old-secret-1')").run();
    localStorage.setItem(MIRROR, JSON.stringify({ twitch_client_secret: "old-secret-1", theme: "dark" }));

    expect(await getSetting("twitch_client_secret")).toBe("old-secret-1");
    expect(host.credentials.get("twitch_client_secret")).toBe("old-secret-1");
    expect(tableValue(host, "twitch_client_secret")).toBeUndefined();
    expect(mirror()).toEqual({ theme: "dark" });
    expect(consoleText()).not.toContain("old-secret-1");
  });

  test("a token found only in the mirror moves too, even when the database cannot be read", async () => {
    const host = (await openTestStore("open"))!;
    host.inspect().exec("DROP TABLE settings");
    localStorage.setItem(MIRROR, JSON.stringify({ twitch_refresh_token: "old-refresh-2" }));
    expect(await getSetting("twitch_refresh_token")).toBe("old-refresh-2");
    expect(host.credentials.get("twitch_refresh_token")).toBe("old-refresh-2");
    expect(mirror()).toEqual({});
    expect(consoleText()).not.toContain("old-refresh-2");
  });

  test("secrets read ahead answer each read once; a write in between and a later read ask the store again", async () => {
    const host = (await openTestStore("open"))!;
    for (const { key, value } of SECRETS) host.credentials.set(key, value);
    const storeReads = () => host.calls.filter((call) => call.cmd === "credentials.get").map((call) => call.args.key);

    readCredentialSettingsAhead();
    await setSetting("twitch_access_token", "at-renewed");
    expect(await getSetting("twitch_client_secret")).toBe("cs-7f3a9b2c");
    // Written after the read ahead began: the read ahead may hold the old token.
    expect(await getSetting("twitch_access_token")).toBe("at-renewed");
    expect(storeReads()).toEqual([...SECRETS.map((s) => s.key), "twitch_access_token"]);

    // Another window changes a secret; a read ahead nobody took is not answered any more.
    forgetCredentialSettingsReadAhead();
    host.credentials.set("twitch_refresh_token", "rt-from-the-wizard");
    expect(await getSetting("twitch_refresh_token")).toBe("rt-from-the-wizard");
    // Read once more: the read ahead is used up, so the store answers.
    expect(await getSetting("twitch_client_secret")).toBe("cs-7f3a9b2c");
    expect(storeReads()).toHaveLength(6);
  });

  test("a read ahead that fails is reported by the read that takes it, and by nothing else", async () => {
    const host = (await openTestStore("open"))!;
    host.failCredentials("No Secret Service is available");
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      readCredentialSettingsAhead();
      await expect(getSetting("twitch_client_secret")).rejects.toThrow("No Secret Service is available");
      forgetCredentialSettingsReadAhead();
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  test("a credential store that does not answer fails the call and keeps the secret out of clear text", async () => {
    const host = (await openTestStore("open"))!;
    host.failCredentials("No Secret Service is available");

    const writing = setSetting("twitch_access_token", "at-never-logged");
    await expect(writing).rejects.toThrow("No Secret Service is available");
    await writing.catch((error: Error) => expect(error.message).not.toContain("at-never-logged"));
    await expect(getSetting("twitch_access_token")).rejects.toThrow("No Secret Service is available");

    expect(tableValue(host, "twitch_access_token")).toBeUndefined();
    expect(localStorage.getItem(MIRROR) ?? "").not.toContain("at-never-logged");
    expect(consoleText()).not.toContain("at-never-logged");
  });
});
