// Raids in the real window, against the fake Twitch and the real product service: two targets
// added in RAID CONFIG (one live, one offline at Twitch), the live one raided from the MAIN view
// with the ids Twitch requires, the banner counting down from 01:30 through the next refresh
// (Twitch has no read of a pending raid and refuses it, which must not end the banner), CANCEL
// RAID ending it; then a target added while the service is down waits in the local queue, outlives
// a restart of the app and reaches the service with the first heartbeat once it is back.
//
//   scripts/with-test-session.sh node tests/e2e/raids.test.mjs   (through CTest, which names the
//   service binary)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { startConnectedApp, startFakeTwitchForApp, waitForRefresh } from "./lib/connectedProfile.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { showView } from "./lib/app-fixture.mjs";

const execFileAsync = promisify(execFile);
const RAID_TARGETS = "/desktopRaidTargets.php";
const OWN = "1000";
const LIVE_TARGET = { id: "3001", login: "raidbuddy" };
const OFFLINE_TARGET = { id: "2003", login: "viewerval" };

/** @param {string} file @param {string} query */
async function sqliteJson(file, query) {
  const { stdout } = await execFileAsync("sqlite3", ["-bail", "-json", file, query], { timeout: 15_000 });
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

describe("raids in the real window", () => {
  /** @type {any} */ let twitch;
  /** @type {any} */ let service;
  /** @type {any} */ let app;
  /** @type {string} */ let databaseFile;
  /** @type {string} */ let accessToken;

  /** @param {string} view */
  const openView = (view) => showView(app.session, view, 10_000);

  /** @param {string} text */
  const responseSays = (text) =>
    waitUntil(async () => (await app.session.execute(`return document.getElementById("raid-response-message").textContent;`)) === text, {
      timeoutMs: 20_000,
      what: `the raid banner to say "${text}"`,
    });

  /** Types a name into the RAID CONFIG form and presses ADD, as a user does. */
  const addTarget = async (/** @type {string} */ name) => {
    const field = await app.session.findElement("#input-raid-target");
    await field.clear();
    await field.sendKeys(name);
    await (await app.session.findElement('#raid-target-form button[type="submit"]')).click();
  };

  const readRaidPanel = () =>
    app.session.execute(`
      const banner = document.getElementById("raid-active-banner");
      return {
        config: [...document.querySelectorAll("#raid-config-targets .raid-config-target")].map((entry) => ({
          name: entry.querySelector("strong").textContent,
          status: entry.querySelector(".raid-status").textContent,
        })),
        main: [...document.querySelectorAll("#raid-targets .raid-target")].map((entry) => {
          const button = entry.querySelector(".raid-button");
          return { name: entry.querySelector("strong").textContent, button: button && { disabled: button.disabled, title: button.title, id: button.dataset.targetUserId ?? null } };
        }),
        banner: banner.classList.contains("hidden") ? null : {
          target: document.getElementById("raid-active-target").textContent,
          countdown: document.getElementById("raid-active-countdown").textContent,
          viewers: document.getElementById("raid-active-viewers").textContent,
        },
      };`);

  /** "01:23" as 83. */
  const secondsOf = (/** @type {string} */ text) => Number(text.slice(0, 2)) * 60 + Number(text.slice(3));

  before(async () => {
    twitch = await startFakeTwitchForApp({
      world: (/** @type {any} */ world) => {
        world.streams[OWN] = { viewer_count: 120 };
        world.streams[LIVE_TARGET.id] = { viewer_count: 42 };
      },
    });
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

  test("two targets added in RAID CONFIG; only the live one is in the MAIN list, with an enabled RAID button", async () => {
    await openView("raid");
    await addTarget("@RaidBuddy");
    await responseSays("RAIDBUDDY was added as a raid target.");
    await addTarget(OFFLINE_TARGET.login);
    await responseSays("VIEWERVAL was added as a raid target.");

    const panel = await waitUntil(
      async () => {
        const read = await readRaidPanel();
        return read.config.length === 2 && read.config[0].status === "ONLINE" ? read : false;
      },
      { timeoutMs: 15_000, what: "the live status of both targets" },
    );
    assert.deepEqual(panel.config, [
      { name: "RAIDBUDDY", status: "ONLINE" },
      { name: "VIEWERVAL", status: "OFFLINE" },
    ]);
    assert.deepEqual(panel.main, [{ name: "RAIDBUDDY", button: { disabled: false, title: "", id: LIVE_TARGET.id } }]);
    await app.screenshot("raid-config");
  });

  test("RAID reaches Twitch with both ids; the banner counts down from 01:30 and survives the next refresh", async () => {
    await openView("main");
    // Every value the countdown shows, from the first.
    await app.session.execute(`
      window.__raidCountdowns = [];
      new MutationObserver(() => window.__raidCountdowns.push(document.getElementById("raid-active-countdown").textContent))
        .observe(document.getElementById("raid-active-countdown"), { childList: true, characterData: true, subtree: true });`);
    await (await app.session.findElement(`#raid-targets .raid-button[data-target-user-id="${LIVE_TARGET.id}"]`)).click();
    await twitch.waitFor(() => twitch.requests("POST", "/raids").length === 1, { timeoutMs: 10_000 });
    const [raid] = twitch.requests("POST", "/raids");
    assert.deepEqual(Object.fromEntries(raid.query), { from_broadcaster_id: OWN, to_broadcaster_id: LIVE_TARGET.id });

    const shown = await waitUntil(async () => (await readRaidPanel()).banner, { timeoutMs: 10_000, what: "the raid banner" });
    assert.equal(shown.target, "RAIDBUDDY");
    assert.equal(shown.viewers, "not provided by Twitch API");
    await waitUntil(async () => (await app.session.execute(`return window.__raidCountdowns.length;`)) >= 3, {
      timeoutMs: 10_000,
      what: "the countdown to tick",
    });
    const seen = await app.session.execute(`return window.__raidCountdowns;`);
    assert.equal(seen[0], "01:30");
    assert.deepEqual(seen.slice(1, 3), ["01:29", "01:28"]);
    assert.deepEqual((await readRaidPanel()).main[0].button, { disabled: true, title: "A raid is already in progress", id: null });

    // The refresh asks Twitch for the raid status, which Twitch refuses: the banner stays.
    // "Last Update" shows whole seconds, so a refresh that ends in the same second as the one
    // before leaves the same text: count the writes instead of comparing the text.
    const statusReads = twitch.requests("GET", "/raids").length;
    await app.session.execute(`
      window.__statusWrites = 0;
      new MutationObserver(() => (window.__statusWrites += 1))
        .observe(document.getElementById("status-server"), { childList: true, characterData: true, subtree: true });`);
    await (await app.session.findElement("#btn-refresh-chatters")).click();
    await waitUntil(
      () =>
        app.session.execute(
          `return window.__statusWrites > 0 && /^Last Update: \\d/.test(document.getElementById("status-server").textContent);`,
        ),
      { timeoutMs: 30_000, what: "the refresh to finish" },
    );
    await twitch.waitFor(() => twitch.requests("GET", "/raids").length > statusReads, { timeoutMs: 10_000 });
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    const after = (await readRaidPanel()).banner;
    assert.ok(after, "the banner is still shown after the refresh");
    assert.ok(secondsOf(after.countdown) < 88 && secondsOf(after.countdown) > 30, `counting down, at ${after.countdown}`);
    await app.screenshot("raid-in-progress");
  });

  test("CANCEL RAID cancels at Twitch and ends the banner", async () => {
    await (await app.session.findElement("#btn-cancel-raid")).click();
    await twitch.waitFor(() => twitch.requests("DELETE", "/raids").length === 1, { timeoutMs: 10_000 });
    assert.equal(twitch.requests("DELETE", "/raids")[0].query.get("broadcaster_id"), OWN);
    await responseSays("Raid cancelled.");
    const panel = await readRaidPanel();
    assert.equal(panel.banner, null);
    assert.deepEqual(panel.main[0].button, { disabled: false, title: "", id: LIVE_TARGET.id });
  });

  test("a target added while the service is down is queued, outlives a restart and reaches the service with the next heartbeat", async () => {
    await service.stop();
    await openView("raid");
    await addTarget("vipvictor");
    await responseSays("Currently offline — this will be added once reconnected.");
    const queued = () => sqliteJson(databaseFile, `SELECT payload FROM server_queue WHERE endpoint LIKE '%${RAID_TARGETS}' ORDER BY id`);
    await waitUntil(async () => (await queued()).length === 1, { timeoutMs: 10_000, what: "the queued addition" });
    assert.deepEqual(JSON.parse((await queued())[0].payload), {
      broadcaster_id: OWN,
      broadcaster_name: "streamer",
      client_id: twitch.world.clients[0].clientId,
      action: "add",
      target_channel_name: "vipvictor",
    });

    const since = app.output().length;
    await app.restart();
    await app.waitForOutput("[Database] SQLite initialized successfully.", 15_000, { since });
    await waitForRefresh(app.session);
    assert.equal((await queued()).length, 1, "the queue outlived the restart");

    await service.start();
    await waitUntil(async () => (await queued()).length === 0, { timeoutMs: 100_000, intervalMs: 1_000, what: "the queued addition to be replayed" });
    const listed = await service.post(RAID_TARGETS, { access_token: accessToken, broadcaster_id: OWN, action: "list" });
    assert.equal(listed.status, 200);
    assert.deepEqual(
      listed.body.targets.map((/** @type {{ target_channel_name: string }} */ entry) => entry.target_channel_name).sort(),
      ["raidbuddy", "vipvictor", "viewerval"].sort(),
    );
  });
});
