// Viewer-mode bookmarks changed while the product service is down, in the real window: the
// changes wait in the local queue (without the Twitch token), survive a restart of the app, and
// the first successful heartbeat after the service is back replays them in the order they were
// made, so the service ends with exactly the user's list, nothing lost and nothing doubled.
//
//   scripts/with-test-session.sh node tests/e2e/bookmark-queue.test.mjs   (through CTest, which
//   names the service binary)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { startConnectedApp, startFakeTwitchForApp, waitForRefresh } from "./lib/connectedProfile.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const execFileAsync = promisify(execFile);
const BOOKMARKS = "/desktopViewerChannels.php";

/** @param {string} file @param {string} query */
async function sqliteJson(file, query) {
  const { stdout } = await execFileAsync("sqlite3", ["-bail", "-json", file, query], { timeout: 15_000 });
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

describe("bookmark changes made while the product service is down", () => {
  /** @type {any} */ let twitch;
  /** @type {any} */ let service;
  /** @type {any} */ let app;
  /** @type {string} */ let databaseFile;
  /** @type {string} */ let accessToken;

  /** @param {string} text */
  const bannerSays = (text) =>
    waitUntil(
      async () => (await app.session.execute(`return document.getElementById("viewer-response-message").textContent;`)) === text,
      { timeoutMs: 20_000, what: `the bookmark banner to say "${text}"` },
    );

  /** Types a name into the bookmark form and presses ADD, as a user does. */
  const addBookmark = async (/** @type {string} */ name) => {
    const field = await app.session.findElement("#input-viewer-channel");
    await field.clear();
    await field.sendKeys(name);
    await (await app.session.findElement('#viewer-channel-form button[type="submit"]')).click();
  };

  const shownBookmarks = () =>
    app.session.execute(
      `return [...document.querySelectorAll("#viewer-channels-list .raid-target-remove")].map((b) => b.dataset.channelLogin);`,
    );

  const queuedBookmarkChanges = () =>
    sqliteJson(databaseFile, `SELECT id, endpoint, payload FROM server_queue WHERE endpoint LIKE '%${BOOKMARKS}' ORDER BY id`);

  before(async () => {
    twitch = await startFakeTwitchForApp();
    accessToken = twitch.world.tokens[0].accessToken;
    service = await startProductService(twitch);
    app = await startConnectedApp(twitch);
    databaseFile = join(app.profile.config, "com.mirvak.local", "mirvak_local.db");
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
  });

  test("viewer mode from the MODE select shows the VIEWER view; a bookmark is added while the service is up", async () => {
    await (await app.session.findElement('#app-mode-select option[value="viewer"]')).click();
    await waitUntil(
      async () => app.session.execute(`return document.getElementById("view-viewer").classList.contains("active");`),
      { timeoutMs: 15_000, what: "the VIEWER view" },
    );
    await addBookmark("RaidBuddy");
    await bannerSays("RAIDBUDDY was bookmarked.");
    assert.deepEqual(await shownBookmarks(), ["raidbuddy"]);
  });

  test("with the service down, a removal and two additions are queued in order and without the token", async () => {
    await service.stop();
    await (await app.session.findElement('#viewer-channels-list button[data-channel-login="raidbuddy"]')).click();
    await bannerSays("Currently offline — this will be removed once reconnected.");
    assert.deepEqual(await shownBookmarks(), [], "a queued removal takes effect at once");
    await addBookmark("viewerval");
    await bannerSays("Currently offline — this will be added once reconnected.");
    // Removed a moment ago, so this is no duplicate: added back, after the removal.
    await addBookmark("raidbuddy");
    await waitUntil(async () => (await queuedBookmarkChanges()).length === 3, { timeoutMs: 20_000, what: "three queued changes" });
    await app.screenshot("queued");

    const queued = await queuedBookmarkChanges();
    assert.deepEqual(
      queued.map((/** @type {{ payload: string }} */ row) => JSON.parse(row.payload)),
      [
        { broadcaster_id: "1000", action: "remove", channel_login: "raidbuddy" },
        { broadcaster_id: "1000", client_id: "testclientid0123456789abcdefgh", action: "add", channel_login: "viewerval" },
        { broadcaster_id: "1000", client_id: "testclientid0123456789abcdefgh", action: "add", channel_login: "raidbuddy" },
      ],
    );
    assert.ok(queued.every((/** @type {{ endpoint: string }} */ row) => row.endpoint === `${service.baseUrl}${BOOKMARKS}`));
    const anyToken = await sqliteJson(databaseFile, `SELECT COUNT(*) AS n FROM server_queue WHERE payload LIKE '%${accessToken}%'`);
    assert.deepEqual(anyToken, [{ n: 0 }], "no queued payload holds the access token");
  });

  test("after a restart of the app and the service's return, the next heartbeat replays them: the service has exactly the result", async () => {
    const since = app.output().length;
    await app.restart();
    await app.waitForOutput("[Database] SQLite initialized successfully.", 15_000, { since });
    await waitForRefresh(app.session);
    assert.equal((await queuedBookmarkChanges()).length, 3, "the queue outlived the restart");

    await service.start();
    // Heartbeats come once a minute; the first good one after the return starts the replay.
    await waitUntil(async () => (await queuedBookmarkChanges()).length === 0, {
      timeoutMs: 100_000,
      intervalMs: 1_000,
      what: "the queued bookmark changes to be replayed",
    });
    const listed = await service.post(BOOKMARKS, { access_token: accessToken, broadcaster_id: "1000", action: "list" });
    assert.equal(listed.status, 200);
    const logins = listed.body.channels.map((/** @type {{ channel_login: string }} */ channel) => channel.channel_login).sort();
    assert.deepEqual(logins, ["raidbuddy", "viewerval"]);
    // The heartbeats queued during the outage go out in the same replay.
    await waitUntil(async () => (await sqliteJson(databaseFile, "SELECT COUNT(*) AS n FROM server_queue"))[0].n === 0, {
      timeoutMs: 15_000,
      what: "the whole queue to be replayed",
    });
  });
});
