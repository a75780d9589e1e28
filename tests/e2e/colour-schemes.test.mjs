// Colour schemes in the real window: the theme gallery lists the service's official schemes,
// USE colours the dashboard at once, and after a restart the stored choice is painted by the
// page head's pre-paint step, before the page script runs, so the dashboard never shows the
// default colours first.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/colour-schemes.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { showView } from "./lib/app-fixture.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const EMBER = { id: "official-ember", name: "Ember", bgcolor: "#1A1110", border: "rgb(217, 113, 60)", panel: "rgba(36, 24, 22, 0.88)" };

/** The colours the dashboard shows now, read from the computed styles of the page. */
const readColours = (session) =>
  session.execute(`
    const root = getComputedStyle(document.documentElement);
    const card = getComputedStyle(document.querySelector(".settings-card"));
    return {
      bg: root.getPropertyValue("--bg-color").trim(),
      border: card.borderTopColor,
      panel: card.backgroundColor,
      label: document.getElementById("selected-scheme-name").textContent,
    };`);

const openSettings = (session) => showView(session, "settings");

describe("colour schemes in the real window", () => {
  let twitch;
  let service;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    service = await startProductService(twitch);
    app = await startConnectedApp(twitch);
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
  });

  test("a scheme chosen in the gallery colours the dashboard at once", async () => {
    await openSettings(session);
    assert.deepEqual(await readColours(session), {
      bg: "#11151e",
      border: "rgb(88, 185, 197)",
      panel: "rgba(25, 32, 43, 0.88)",
      label: "Current Scheme: Ocean",
    });
    await (await session.findElement("#btn-open-theme-gallery")).click();
    const names = await waitUntil(
      async () => {
        const shown = await session.execute(`
          return {
            status: document.getElementById("theme-gallery-status").textContent,
            names: [...document.querySelectorAll("#official-scheme-gallery .scheme-card-name")].map((name) => name.textContent),
          };`);
        return shown.status === "Official and personal schemes loaded from Mirvak." && shown.names.length > 0 ? shown.names : false;
      },
      { timeoutMs: 15_000, what: "the official schemes in the gallery" },
    );
    assert.deepEqual(names, ["OCEAN", "EMBER", "FOREST", "DAYLIGHT"]);
    await app.screenshot("gallery");

    // Opening the gallery loads the catalog again and redraws the cards; click the card drawn last.
    await waitUntil(
      () =>
        session
          .findElement(`#official-scheme-gallery [data-use-scheme="${EMBER.id}"]`)
          .then((button) => button.click())
          .then(
            () => true,
            () => false,
          ),
      { timeoutMs: 10_000, what: "a click on Ember's USE" },
    );
    await waitUntil(async () => (await readColours(session)).label === `Current Scheme: ${EMBER.name}`, {
      timeoutMs: 10_000,
      what: "the chosen scheme's name",
    });
    const badge = await session.execute(
      `return document.querySelector('[data-use-scheme="${EMBER.id}"]').closest(".scheme-card").querySelector(".scheme-badge.current")?.textContent ?? null;`,
    );
    assert.equal(badge, "Current");
    await (await session.findElement("#btn-close-theme-gallery")).click();
    assert.deepEqual(await readColours(session), {
      bg: EMBER.bgcolor,
      border: EMBER.border,
      panel: EMBER.panel,
      label: `Current Scheme: ${EMBER.name}`,
    });
    await app.screenshot("ember");
  });

  test("after a restart the chosen scheme is painted before the page script runs", async () => {
    await app.restart();
    session = app.session;
    // The pre-paint step sets its properties first, and the three backgrounds straight from the
    // scheme; the page script's own order would put the mixed backgrounds after all the others.
    const inline = await session.execute(`return document.documentElement.getAttribute("style");`);
    const at = (property) => inline.indexOf(`${property}:`);
    assert.ok(at("--viewer-bg") >= 0 && at("--viewer-bg") < at("--mod-color"), `pre-paint order in ${inline}`);
    assert.ok(at("--bg-color") < at("--accent-hover"), `pre-paint order in ${inline}`);

    await openSettings(session);
    assert.deepEqual(await readColours(session), {
      bg: EMBER.bgcolor,
      border: EMBER.border,
      panel: EMBER.panel,
      label: `Current Scheme: ${EMBER.name}`,
    });
  });
});
