// One window's database work must never hold up another window, and no page reaches outside its
// own database file: seen through the real bridge, in real windows, on the real file. A second
// window on the chat page plays the window that misbehaves; the dashboard is the one that must
// keep working.
//
//   scripts/with-test-session.sh node tests/e2e/sql-windows.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startApp, switchToPage, waitForVisiblePage } from "./lib/app-fixture.mjs";
import { closeFirstRunWizard } from "./lib/setupWizard.mjs";
import { invokeInPage } from "./lib/pageBridge.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const db = "sqlite:mirvak_local.db";
const DATABASE_READY = "[Database] SQLite initialized successfully.";
const OTHER = "sql-other-window";

/**
 * One command from the current page: {value} or {refusal: text}. (Not {error}: the WebDriver
 * client takes a script result with an "error" member for a failure of its own.)
 */
function answerOf(session, cmd, args) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__MIRVAK_HOST__.invoke(cmd, args).then(
       (value) => done({ value: value === undefined ? null : value }),
       (error) => done({ refusal: String(error && error.message) }),
     );`,
    cmd,
    args,
  );
}

/** Round trip of one command from the current page, in milliseconds, with its answer. */
async function timed(session, cmd, args) {
  const started = performance.now();
  const answer = await answerOf(session, cmd, args);
  return { ...answer, ms: performance.now() - started };
}

describe("SQL across windows", () => {
  let app;
  let mainHandle;

  before(async () => {
    app = await startApp();
    await app.waitForOutput(DATABASE_READY, 15_000);
    mainHandle = await switchToPage(app.session, "/index.html");
    await closeFirstRunWizard(app.session);
    await invokeInPage(app.session, "sql.load", { db });
  });

  after(async () => {
    await app?.stop();
  });

  /** Opens the other window, makes it current and loads the database there. */
  async function openOtherWindow() {
    await app.session.switchToWindow(mainHandle);
    await invokeInPage(app.session, "window.create", { label: OTHER, url: "chatWindow.html", visible: true });
    await switchToPage(app.session, "/chatWindow.html");
    await waitForVisiblePage(app.session);
    await invokeInPage(app.session, "sql.load", { db });
  }

  async function closeOtherWindowFromMain() {
    await app.session.switchToWindow(mainHandle);
    await invokeInPage(app.session, "window.close", { label: OTHER });
    await waitUntil(async () => !(await app.session.windowHandles()).some((handle) => handle !== mainHandle), {
      timeoutMs: 10_000,
      what: "the other window to go",
    });
  }

  test("a transaction left open by a window that closed does not block the dashboard's writes", async () => {
    await openOtherWindow();
    await invokeInPage(app.session, "sql.execute", { db, query: "BEGIN IMMEDIATE" });
    await invokeInPage(app.session, "sql.execute", {
      db,
      query: "INSERT INTO settings (key, value) VALUES ('e2e_left_open', 'never committed')",
    });
    await closeOtherWindowFromMain();

    const write = await timed(app.session, "sql.execute", {
      db,
      query: "INSERT INTO settings (key, value) VALUES ('e2e_after_close', 'dashboard') ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    });
    assert.equal(write.refusal, undefined, "the dashboard's write failed");
    assert.ok(write.ms < 1_500, `the dashboard's write took ${write.ms.toFixed(0)} ms: it waited for the closed window's lock`);
    const rows = await invokeInPage(app.session, "sql.select", {
      db,
      query: "SELECT key FROM settings WHERE key IN ('e2e_left_open', 'e2e_after_close') ORDER BY key",
    });
    assert.deepEqual(rows, [{ key: "e2e_after_close" }], "the closed window's transaction was rolled back");
  });

  test("a query that never ends in one window leaves the dashboard answering at once", async () => {
    await openOtherWindow();
    // Not awaited: it runs until its window goes.
    await app.session.execute(
      `window.__endless = window.__MIRVAK_HOST__.invoke("sql.select", { db: arguments[0],
         query: "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n" })
         .catch(() => null);`,
      db,
    );
    await app.session.switchToWindow(mainHandle);
    for (const [cmd, args] of [
      ["app.info", {}],
      ["sql.select", { db, query: "SELECT COUNT(*) AS n FROM settings" }],
      ["sql.execute", { db, query: "INSERT INTO settings (key, value) VALUES ('e2e_meanwhile', 'x') ON CONFLICT(key) DO UPDATE SET value = excluded.value" }],
    ]) {
      const answer = await timed(app.session, cmd, args);
      assert.equal(answer.refusal, undefined, `${cmd} failed`);
      assert.ok(answer.ms < 500, `${cmd} took ${answer.ms.toFixed(0)} ms while the other window's query ran`);
    }
    await closeOtherWindowFromMain();
    const info = await timed(app.session, "app.info", {});
    assert.ok(info.ms < 500, `app.info took ${info.ms.toFixed(0)} ms after the other window went`);
  });

  // What a hostile or broken page might try; each is refused with its own text and writes nothing.
  const outsideReach = [
    { title: "ATTACH", query: (folder) => `ATTACH DATABASE '${folder}/attached.db' AS elsewhere`, file: "attached.db",
      refusal: "ATTACH is refused: a page works on its own database file only" },
    { title: "VACUUM INTO", query: (folder) => `VACUUM INTO '${folder}/copy.db'`, file: "copy.db",
      refusal: "VACUUM is refused: it writes a second database file" },
    { title: "PRAGMA writable_schema", query: () => "PRAGMA writable_schema = ON", file: null,
      refusal: "PRAGMA writable_schema is refused: it lets a statement corrupt the schema" },
    { title: "load_extension", query: (folder) => `SELECT load_extension('${folder}/evil.so')`, file: null,
      refusal: "load_extension is refused: the database runs no outside code" },
  ];
  for (const attack of outsideReach) {
    test(`${attack.title} is refused and leaves the settings readable`, async () => {
      await app.session.switchToWindow(mainHandle);
      const folder = join(app.profile.config, "com.mirvak.local");
      const answer = await answerOf(app.session, "sql.execute", { db, query: attack.query(folder) });
      assert.equal(answer.refusal, attack.refusal);
      if (attack.file) assert.equal(existsSync(join(folder, attack.file)), false, `${attack.file} was written`);
      const rows = await invokeInPage(app.session, "sql.select", { db, query: "SELECT COUNT(*) AS n FROM settings" });
      assert.ok(rows[0].n >= 1);
    });
  }
});
