import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { setClockForTests } from "../../pages/shell/clock";
import { resetPageState } from "../../pages/dashboard/page/pageState";
import { startDashboard } from "../../pages/dashboard/startDashboard";
import { wireDashboard } from "../../pages/dashboard/wiring";
import { localDatabase, openLocalDatabase, resetLocalDatabaseForTests } from "../../pages/store/localDatabase";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { createFakeClock, loadPage, removeFakeHost } from "./pageFixtures";
import { installSqliteHost, type SqliteHost } from "./storeFixtures";

let host: SqliteHost | null = null;
let info: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetLocalDatabaseForTests();
  installHost(null);
  info = vi.spyOn(console, "info").mockImplementation(() => {});
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  resetLocalDatabaseForTests();
  host?.dispose();
  host = null;
  removeFakeHost();
  localStorage.clear();
});

const SCHEMA = [
  ["table", "settings"],
  ["table", "viewers"],
  ["table", "server_queue"],
  ["table", "chat_messages"],
  ["index", "idx_chat_messages_broadcaster"],
  ["table", "chat_automod_queue"],
  ["index", "idx_automod_queue_msg"],
  ["table", "chat_risk_cache"],
  ["table", "chat_follow_cache"],
  ["table", "raid_targets"],
  ["table", "viewer_channels"],
  ["table", "moderation_log"],
  ["index", "idx_moderation_log_broadcaster"],
  ["index", "idx_moderation_log_user"],
];

describe("openLocalDatabase inside the shell", () => {
  test("a fresh installation gets the ten tables and four indexes in order, and a second start keeps the data", async () => {
    host = installSqliteHost();
    expect(await openLocalDatabase()).toBe("open");
    expect(host.calls[0]).toEqual({ cmd: "sql.load", args: { db: "sqlite:mirvak_local.db" } });
    expect(info).toHaveBeenCalledWith("[Database] SQLite initialized successfully.");

    const created = host
      .inspect()
      .prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid")
      .all()
      .map((row) => [row.type, row.name]);
    expect(created).toEqual(SCHEMA);
    const unique = host.inspect().prepare("SELECT sql FROM sqlite_master WHERE name = 'idx_automod_queue_msg'").get();
    expect(String(unique?.sql)).toMatch(/^CREATE UNIQUE INDEX/);

    await setSetting("twitch_client_id", "abc");
    await localDatabase()!.close();

    // The page starts again on the same file.
    resetLocalDatabaseForTests();
    localStorage.clear();
    expect(await openLocalDatabase()).toBe("open");
    expect(await getSetting("twitch_client_id")).toBe("abc");
  });

  test("the decision is made once per page, even for overlapping calls", async () => {
    host = installSqliteHost();
    const [first, second] = await Promise.all([openLocalDatabase(), openLocalDatabase()]);
    expect([first, second, await openLocalDatabase()]).toEqual(["open", "open", "open"]);
    expect(host.calls.filter((call) => call.cmd === "sql.load")).toHaveLength(1);
  });

  test.each([
    {
      title: "loading is refused",
      breakHost: (fake: SqliteHost) => {
        fake.handlers["sql.load"] = () => {
          throw new Error("unable to open database file");
        };
      },
      closes: false,
    },
    {
      title: "a creation statement fails",
      breakHost: (fake: SqliteHost) => {
        const batch = fake.handlers["sql.batch"]!;
        fake.handlers["sql.batch"] = (args) => {
          if (JSON.stringify(args.statements).includes("chat_risk_cache")) throw new Error("disk I/O error");
          return batch(args);
        };
      },
      closes: true,
    },
  ])("when $title the page falls back to local storage and drops the handle", async ({ breakHost, closes }) => {
    host = installSqliteHost();
    breakHost(host);
    localStorage.setItem("mirvak_db_settings", JSON.stringify({ kept: "yes" }));

    expect(await openLocalDatabase()).toBe("fallback");
    expect(localDatabase()).toBeNull();
    expect(warn).toHaveBeenCalledWith("[Database] SQLite init failed, using localStorage fallback:", expect.any(Error));
    expect(info).toHaveBeenCalledWith("[Database] Using LocalStorage browser fallback database.");
    expect(host.calls.some((call) => call.cmd === "sql.close")).toBe(closes);
    // Existing entries are left alone, missing ones created.
    expect(JSON.parse(localStorage.getItem("mirvak_db_settings")!)).toEqual({ kept: "yes" });
    expect(localStorage.getItem("mirvak_db_queue")).toBe("[]");
  });
});

test("outside the shell the page works on local storage from the start", async () => {
  expect(await openLocalDatabase()).toBe("fallback");
  expect(warn).not.toHaveBeenCalled();
  expect(info).toHaveBeenCalledWith("[Database] Using LocalStorage browser fallback database.");
  expect(localStorage.getItem("mirvak_db_settings")).toBe("{}");
  expect(localStorage.getItem("mirvak_db_queue")).toBe("[]");
});

describe("pages open the database at start", () => {
  test("the dashboard's first start-up step opens the database", async () => {
    loadPage("index.html");
    resetPageState();
    setClockForTests(createFakeClock().clock);
    host = installSqliteHost();
    host.handlers["app.info"] = () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      await startDashboard(wireDashboard({}));
    } finally {
      setClockForTests(null);
    }
    // Only the stored secrets are asked for alongside, from the credential store.
    const opened = host.calls.findIndex((call) => call.cmd === "sql.load");
    expect(opened).toBeGreaterThanOrEqual(0);
    const before = host.calls.slice(0, opened).map((call) => call.cmd);
    expect(before.filter((cmd) => cmd !== "credentials.get")).toEqual([]);
    expect(before.length).toBeLessThanOrEqual(3);
    expect(localDatabase()).not.toBeNull();
    expect(document.documentElement.style.visibility).toBe("visible");
  });

  test.each([
    { page: "chatWindow.html", entry: () => import("../../pages/chat/chatWindowMain") },
    { page: "wizard.html", entry: () => import("../../pages/wizard/wizardMain") },
  ])("$page opens the database before it shows itself", async ({ page, entry }) => {
    loadPage(page);
    host = installSqliteHost();
    vi.resetModules();
    await entry();
    expect(host.calls[0]?.cmd).toBe("sql.load");
    const created = host.inspect().prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid").all();
    expect(created.map((row) => row.name)).toEqual(SCHEMA.map(([, name]) => name));
    expect(document.documentElement.style.visibility).toBe("visible");
  });
});
