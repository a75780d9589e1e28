// First start on a machine that has never run the app: an empty profile, no database, no
// credentials. The dashboard must come up in its not-connected state and its frame (views,
// navigation, the settings overlay) must answer real clicks in the real window.
//
//   scripts/with-test-session.sh node tests/e2e/first-run.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { showView, startApp } from "./lib/app-fixture.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { readStatusColours } from "./lib/statusColours.mjs";
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";

describe("first run with an empty profile", () => {
  let app;
  let session;

  before(async () => {
    app = await startApp();
    session = app.session;
  });

  after(async () => {
    await app?.stop();
  });

  test("the dashboard comes up visible, not connected and with zero counters", async () => {
    // startApp already waited for the page to make itself visible; check that it really is
    // the dashboard that did.
    assert.equal(new URL(await session.url()).pathname, "/index.html");

    const expectedTexts = [
      { id: "stat-stream-status", text: "STREAM: OFFLINE" },
      { id: "chat-connection-status", text: "CHAT: OFFLINE" },
      { id: "status-server", text: "Last Update: Waiting for Twitch" },
      { id: "display-channel-name", text: "MIRVAK" },
      { id: "stat-chatters-count", text: "0" },
      { id: "stat-mods-count", text: "0" },
      { id: "stat-subs-count", text: "0" },
      { id: "stat-followers-count", text: "0" },
      // The markup carries an older placeholder; start-up replaces it with the build's version.
      { id: "app-version-label", text: "MIRVAK DASHBOARD v1.1.7" },
    ];
    for (const { id, text } of expectedTexts) {
      const element = await session.findElement(`#${id}`);
      assert.equal(await element.text(), text, `text of #${id}`);
      assert.equal(await element.displayed(), true, `#${id} is shown`);
    }
    const streamStatus = await session.findElement("#stat-stream-status");
    assert.doesNotMatch(await streamStatus.attribute("class"), /\bonline\b/);
    // Offline is drawn in the offline colour, which is never the one the online states get.
    const drawn = await readStatusColours(session);
    assert.notEqual(drawn.success, drawn.offline, "online and offline colours differ");
    assert.equal(drawn.stream, drawn.offline, "STREAM: OFFLINE is drawn in the offline colour");
    assert.notEqual(drawn.chat, drawn.success, "CHAT: OFFLINE is not drawn in the success colour");

    await app.screenshot("dashboard");
  });

  test("the text is set in the desktop's interface font, which the host names to the page", async () => {
    const { named, used } = await session.execute(`return {
      named: getComputedStyle(document.documentElement).getPropertyValue("--desktop-font").trim(),
      used: getComputedStyle(document.body).fontFamily,
    };`);
    assert.match(named, /^"[^"]+"/, "the host names at least one family");
    // WebKit writes a family name that is a plain identifier without its quotes.
    const unquoted = (families) => families.replaceAll('"', "");
    assert.equal(unquoted(used), `${unquoted(named)}, sans-serif`);
  });

  test("each navigation button shows its own view and only it", async () => {
    // The start state, then every view, then back to the start, so a button that only ever
    // adds the class (and never takes it away) is caught on the way.
    for (const view of ["main", "raid", "stream", "moderation", "settings", "main"]) {
      const button = await session.findElement(`#dashboard-nav .nav-button[data-view="${view}"]`);
      await button.click();
      const state = await waitUntil(
        async () => {
          const current = await session.execute(`
            return {
              views: [...document.querySelectorAll('.dashboard-view.active')].map((e) => e.id),
              buttons: [...document.querySelectorAll('#dashboard-nav .nav-button.active')].map((e) => e.dataset.view),
            };`);
          return current.views.length === 1 && current.views[0] === `view-${view}` ? current : false;
        },
        { timeoutMs: 5_000, what: `view-${view} to be the only active view` },
      );
      assert.deepEqual(state, { views: [`view-${view}`], buttons: [view] }, `after clicking ${view}`);
      assert.equal(await (await session.findElement(`#view-${view}`)).displayed(), true, `view-${view} is shown`);
    }
  });

  test("the connection settings overlay stays open on a click inside and closes on a click outside", async () => {
    await showView(session, "settings");
    const openButton = await session.findElement("#btn-open-connection-settings");
    await waitUntil(() => openButton.displayed(), { timeoutMs: 5_000, what: "the connection settings button" });
    await openButton.click();

    const modal = await session.findElement("#settings-modal");
    await waitUntil(() => modal.displayed(), { timeoutMs: 5_000, what: "the settings overlay to open" });

    // A click on the content (its title) lands on the content, not on the overlay.
    await (await session.findElement("#settings-modal-title")).click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await modal.displayed(), true, "a click inside the content keeps the overlay open");
    await app.screenshot("settings-open");

    // Click the dark overlay near its top-left corner, well outside the centred content.
    const overlay = await modal.rect();
    const content = await (await modal.findElement(".modal-content")).rect();
    const point = { x: overlay.x + 12, y: overlay.y + 12 };
    assert.ok(point.x < content.x || point.y < content.y, "the click point lies outside the content");
    await session.clickAt(point.x, point.y);
    await waitUntil(async () => !(await modal.displayed()), { timeoutMs: 5_000, what: "the settings overlay to close" });
    assert.match(await modal.attribute("class"), /\bhidden\b/);
  });

  test("SETTINGS shows its actions without scrolling, and an update check with no service says it could not check", async () => {
    await showView(session, "settings");
    await session.execute("window.scrollTo(0, 0);");
    const layout = await session.execute(`return {
        window: [window.innerWidth, window.innerHeight],
        actions: ["btn-open-connection-settings", "btn-open-feedback", "btn-check-updates", "btn-save-local-settings"].map((id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          return box.top >= 0 && box.bottom <= window.innerHeight ? id : id + " below the fold at " + Math.round(box.top);
        }),
      };`);
    assert.deepEqual(layout, {
      window: [1080, 860],
      actions: ["btn-open-connection-settings", "btn-open-feedback", "btn-check-updates", "btn-save-local-settings"],
    });
    await app.screenshot("settings-view");

    // Nothing listens where the product service would be: the check must not pass for "current".
    await (await session.findElement("#btn-check-updates")).click();
    const text = await waitForAppDialog(session, 30_000);
    assert.match(text, /^Could not check for updates: \S/);
    assert.doesNotMatch(text, /latest version/);
    await answerAppDialog(session, true);
    assert.equal(await (await session.findElement("#btn-check-updates")).text(), "CHECK FOR UPDATES");
  });
});
