// What the app keeps on disk, seen from outside the app: the database file a fresh profile
// gets, a setting that must outlive a restart, and a Twitch token that must end up in the
// Secret Service and nowhere in clear. Each scenario has its own profile, bus and keyring
// (tests/e2e/lib/app-fixture.mjs); the restart ends and restarts all three the way a user
// quits and logs back in.
//
//   scripts/with-test-session.sh node tests/e2e/persistence.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";
import { join, relative } from "node:path";
import { promisify } from "node:util";
import { startApp } from "./lib/app-fixture.mjs";
import { invokeAnswer as invokeInPage, writeSettingLikeThePage } from "./lib/pageBridge.mjs";

const execFileAsync = promisify(execFile);

const CONNECTION = "sqlite:mirvak_local.db";
const DATABASE_READY = "[Database] SQLite initialized successfully.";

async function sqliteJson(file, query) {
  const { stdout } = await execFileAsync("sqlite3", ["-bail", "-json", file, query], { timeout: 15_000 });
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

async function invokeOk(session, cmd, args) {
  const answer = await invokeInPage(session, cmd, args);
  assert.equal(answer.error, undefined, `${cmd} failed in the page`);
  return answer.value;
}

/** Every file below folder, recursively, as absolute paths. */
async function filesBelow(folder) {
  const entries = await readdir(folder, { withFileTypes: true, recursive: true });
  return entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

describe("local persistence in one profile", () => {
  let app;
  let databaseFile;
  // Distinct per run, so a hit in a file can only come from this run.
  const setting = { key: "mirvak_paypal_link", value: `https://donate.example/e2e-${randomUUID()}` };
  const token = `e2e-access-token-${randomUUID()}`;

  before(async () => {
    app = await startApp();
    databaseFile = join(app.profile.config, "com.mirvak.local", "mirvak_local.db");
    // The dashboard opens the database as the first step of its start.
    await app.waitForOutput(DATABASE_READY, 15_000);
  });

  after(async () => {
    await app?.stop();
  });

  test("a fresh profile gets the database file in the configuration folder with every table and index", async () => {
    assert.ok(existsSync(databaseFile), `no database at ${databaseFile}`);
    const objects = await sqliteJson(
      databaseFile,
      "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
    );
    assert.deepEqual(objects, [
      { type: "index", name: "idx_automod_queue_msg" },
      { type: "index", name: "idx_chat_messages_broadcaster" },
      { type: "index", name: "idx_moderation_log_broadcaster" },
      { type: "index", name: "idx_moderation_log_user" },
      { type: "table", name: "chat_automod_queue" },
      { type: "table", name: "chat_follow_cache" },
      { type: "table", name: "chat_messages" },
      { type: "table", name: "chat_risk_cache" },
      { type: "table", name: "moderation_log" },
      { type: "table", name: "raid_targets" },
      { type: "table", name: "server_queue" },
      { type: "table", name: "settings" },
      { type: "table", name: "viewer_channels" },
      { type: "table", name: "viewers" },
    ]);

    // The chat store's and the mod log's trims, the user card's lookups and the held-message
    // upsert rely on exactly these.
    const indexes = await sqliteJson(
      databaseFile,
      `SELECT l.name AS name, l."unique" AS is_unique, group_concat(i.name, ',') AS columns
         FROM sqlite_master m, pragma_index_list(m.name) l, pragma_index_info(l.name) i
        WHERE m.type = 'table' AND l.name LIKE 'idx_%'
        GROUP BY l.name ORDER BY l.name`,
    );
    assert.deepEqual(indexes, [
      { name: "idx_automod_queue_msg", is_unique: 1, columns: "broadcaster_id,message_id" },
      { name: "idx_chat_messages_broadcaster", is_unique: 0, columns: "broadcaster_id,id" },
      { name: "idx_moderation_log_broadcaster", is_unique: 0, columns: "broadcaster_id,id" },
      { name: "idx_moderation_log_user", is_unique: 0, columns: "broadcaster_id,user_id,id" },
    ]);
  });

  test("a setting and a Twitch token written from the page land where they belong", async () => {
    const { session } = app;
    await writeSettingLikeThePage(session, setting.key, setting.value);
    assert.equal(await invokeOk(session, "credentials.set", { key: "twitch_access_token", value: token }), null);

    // The setting is in the file, as any other program reading it sees it.
    assert.deepEqual(await sqliteJson(databaseFile, `SELECT value FROM settings WHERE key = '${setting.key}'`), [
      { value: setting.value },
    ]);

    // The token is in the Secret Service under our schema and key...
    const stored = await app.runInAppSession("secret-tool", [
      "lookup",
      "xdg:schema",
      "com.mirvak.local.Credential",
      "key",
      "twitch_access_token",
    ]);
    assert.equal(stored.replace(/\n$/, ""), token);

    // ...and in clear nowhere else: not in the database or its write-ahead log, not in the
    // pages' local storage, not in any other file of the profile (the keyring file holds it
    // encrypted).
    for (const suffix of ["", "-wal", "-journal"]) {
      const file = databaseFile + suffix;
      if (!existsSync(file)) continue;
      assert.equal((await readFile(file)).includes(token), false, `the token is in ${relative(app.profile.root, file)}`);
    }
    const storageHits = await session.execute(
      `const token = arguments[0];
       return Object.keys(localStorage).filter((key) => key.includes(token) || (localStorage.getItem(key) || "").includes(token));`,
      token,
    );
    assert.deepEqual(storageHits, [], "local-storage entries holding the token");
    // WebKit keeps local storage as UTF-16 text, so look for both encodings.
    const encodings = [Buffer.from(token, "utf8"), Buffer.from(token, "utf16le")];
    const filesWithToken = [];
    for (const file of await filesBelow(app.profile.root)) {
      const bytes = await readFile(file).catch(() => Buffer.alloc(0));
      if (encodings.some((encoded) => bytes.includes(encoded))) filesWithToken.push(relative(app.profile.root, file));
    }
    assert.deepEqual(filesWithToken, [], "profile files holding the token in clear");
  });

  test("after a restart in the same profile the setting and the token are still there", async () => {
    const since = app.output().length;
    await app.restart();
    // The new page has run its schema statements over the existing file before we look.
    await app.waitForOutput(DATABASE_READY, 15_000, { since });
    const { session } = app;

    await invokeOk(session, "sql.load", { db: CONNECTION });
    const rows = await invokeOk(session, "sql.select", {
      db: CONNECTION,
      query: "SELECT value FROM settings WHERE key = ?",
      values: [setting.key],
    });
    assert.deepEqual(rows, [{ value: setting.value }]);

    const mirror = await session.execute(`return JSON.parse(localStorage.getItem("mirvak_db_settings") || "{}");`);
    assert.equal(mirror[setting.key], setting.value, "the settings mirror in local storage");

    assert.equal(await invokeOk(session, "credentials.get", { key: "twitch_access_token" }), token);
    assert.equal(await invokeOk(session, "credentials.get", { key: "twitch_refresh_token" }), null);

    // Deleting is the way out: afterwards neither the app nor the keyring has it.
    await invokeOk(session, "credentials.delete", { key: "twitch_access_token" });
    assert.equal(await invokeOk(session, "credentials.get", { key: "twitch_access_token" }), null);
    await assert.rejects(
      app.runInAppSession("secret-tool", ["lookup", "xdg:schema", "com.mirvak.local.Credential", "key", "twitch_access_token"]),
      "secret-tool finds nothing once the key is deleted",
    );
  });

  test("what a page wrote just before a logout's SIGTERM is still there after the restart", async () => {
    const since = app.output().length;
    const written = `written-before-sigterm-${randomUUID()}`;
    // Straight into local storage, the way the settings mirror is kept, and at once away.
    await app.session.execute(
      `const mirror = JSON.parse(localStorage.getItem("mirvak_db_settings") || "{}");
       mirror.e2e_before_sigterm = ${JSON.stringify(written)};
       localStorage.setItem("mirvak_db_settings", JSON.stringify(mirror));`,
    );
    await app.restart({ by: "signal" });
    await app.waitForOutput(DATABASE_READY, 15_000, { since });
    const mirror = await app.session.execute(`return JSON.parse(localStorage.getItem("mirvak_db_settings") || "{}");`);
    assert.equal(mirror.e2e_before_sigterm, written);
  });
});
