// The guided setup on a first start, in the real windows: the wizard opens by itself with
// Twitch's developer console beside its steps, takes a Client ID and Secret through real clicks
// and keys, starts the authorization against the fake Twitch, and once the dashboard has
// exchanged the code it shows the connected screen and closes; the dashboard is connected.
//
//   scripts/with-test-session.sh node tests/e2e/setup-wizard.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { promisify } from "node:util";
import { startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { artifactsDir, startApp } from "./lib/app-fixture.mjs";
import { invokeAnswer as invokeInPage } from "./lib/pageBridge.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const CLIENT_ID = "test-client-id";
const CLIENT_SECRET = `canary-client-secret-${randomUUID()}`;
const PANE_WIDTH = 1200 - 460;

describe("the setup wizard on a first start", () => {
  let app;
  let session;
  let twitch;
  let mainWindow;
  let wizardWindow;

  const windowLabels = async () => {
    await session.switchToWindow(mainWindow);
    return (await invokeInPage(session, "window.list")).value.map((window) => window.label);
  };

  /** The WebDriver handle whose page address starts with `prefix`; leaves the session on it. */
  const switchToAddress = (prefix, what) =>
    waitUntil(
      async () => {
        for (const handle of await session.windowHandles()) {
          await session.switchToWindow(handle);
          if ((await session.url()).startsWith(prefix)) return handle;
        }
        return false;
      },
      { timeoutMs: 15_000, what },
    );

  const navButton = async (label) => {
    const buttons = await session.findElements("#wizard-nav button");
    for (const button of buttons) if ((await button.text()) === label) return button;
    throw new Error(`no navigation button "${label}"`);
  };
  const progress = async () => (await session.findElement("#wizard-progress-label")).text();

  before(async () => {
    twitch = await startFakeTwitchForApp({
      world: (world) => {
        world.clients[0].clientSecret = CLIENT_SECRET;
        world.authorization.decision = "page";
      },
    });
    app = await startApp();
    session = app.session;
    mainWindow = await session.windowHandle();
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("opens by itself with Twitch's console embedded on the left and no bridge in it", async () => {
    wizardWindow = await switchToAddress("app://localhost/wizard.html", "the setup wizard window");
    await app.waitForVisiblePage();
    assert.equal(await progress(), "STEP 1 OF 6");
    const rightPane = await session.execute(
      "const r = document.getElementById('wizard-right-pane').getBoundingClientRect(); return { left: r.left, width: r.width, inner: window.innerWidth };",
    );
    assert.deepEqual(rightPane, { left: PANE_WIDTH, width: 460, inner: 1200 });

    await switchToAddress(`${twitch.identityUrl}/console/apps/create`, "Twitch's console in the wizard");
    const pane = await session.execute(
      "return { heading: document.getElementById('console-heading').textContent, bridge: document.getElementById('console-bridge').textContent, width: window.innerWidth, height: window.innerHeight };",
    );
    assert.deepEqual(pane, { heading: "Register Your Application", bridge: "no bridge", width: PANE_WIDTH, height: 800 });

    // The pane lies inside the wizard window: no window of its own.
    const labels = await windowLabels();
    assert.deepEqual(labels.sort(), ["main", "setup-wizard"]);
    const wizard = (await invokeInPage(session, "window.list")).value.find((w) => w.label === "setup-wizard");
    assert.deepEqual([wizard.width, wizard.height, wizard.title], [1200, 800, "Mirvak Setup Wizard"]);

    await session.switchToWindow(wizardWindow);
    await app.screenshot("wizard-welcome");
    // WebDriver sees one webview at a time; the whole screen shows the console beside the steps.
    await promisify(execFile)("import", ["-window", "root", join(artifactsDir, "setup-wizard-screen.png")], { timeout: 15_000 }).catch(
      (error) => console.warn(`no screen capture: ${error.message}`),
    );
  });

  test("the steps take a Client ID and Secret and the authorization completes once, in the dashboard", async () => {
    await session.switchToWindow(wizardWindow);
    await (await navButton("Get Started")).click();
    assert.equal(await progress(), "STEP 2 OF 6");
    await (await navButton("Next")).click();
    await (await navButton("Next")).click();
    assert.equal(await progress(), "STEP 4 OF 6");

    await (await session.findElement("#wizard-input-client-id")).sendKeys("short");
    await (await navButton("Next")).click();
    assert.equal(
      await (await session.findElement("#wizard-client-id-error")).text(),
      "That looks too short — please check you copied the full value.",
    );
    await session.execute("document.getElementById('wizard-input-client-id').value = '';");
    await (await session.findElement("#wizard-input-client-id")).sendKeys(`  ${CLIENT_ID}  `);
    await (await navButton("Next")).click();
    assert.equal(await progress(), "STEP 5 OF 6");
    await (await session.findElement("#wizard-input-client-secret")).sendKeys(CLIENT_SECRET);
    await (await navButton("Next")).click();
    assert.equal(await progress(), "STEP 6 OF 6");
    const shown = await session.execute("return [...document.querySelectorAll('#wizard-step-content code')].map((c) => c.textContent);");
    assert.deepEqual(shown, [CLIENT_ID, CLIENT_SECRET.slice(0, 4) + "•".repeat(CLIENT_SECRET.length - 4)]);
    await app.screenshot("wizard-authorize-step");

    await (await session.findElement(".wizard-authorize-btn")).click();
    await switchToAddress(`${twitch.identityUrl}/oauth2/authorize`, "the Twitch authorization window");
    const link = await (await session.findElement("#authorize-button")).rect();
    // The host closes this window as soon as the listener has the redirect; a click that waits
    // for the navigation to finish may never be answered.
    await Promise.race([
      session.clickAt(link.x + link.width / 2, link.y + link.height / 2).catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, 5_000)),
    ]);

    await app.waitForOutput("[Wizard] Twitch connected; the wizard closes in 2 seconds.", 15_000);
    await waitUntil(async () => !(await windowLabels()).includes("setup-wizard"), {
      timeoutMs: 10_000,
      what: "the wizard window to close by itself",
    });
    assert.deepEqual(await windowLabels(), ["main"], "the wizard, its pane and the authorization window are gone");

    const exchanges = twitch.received.filter((r) => r.path === "/oauth2/token" && r.body?.grant_type === "authorization_code");
    assert.equal(exchanges.length, 1, "the code was exchanged exactly once");
    assert.equal(exchanges[0].body.client_id, CLIENT_ID, "with the Client ID entered in the wizard");
  });

  test("the dashboard is connected", async () => {
    await session.switchToWindow(mainWindow);
    const label = () => session.execute(`return document.getElementById("btn-connect-twitch").textContent.trim();`);
    await waitUntil(async () => (await label()) === "🔌 Disconnect from Twitch", { timeoutMs: 15_000, what: "the dashboard to connect" });
    assert.equal(await session.execute(`return document.getElementById("twitch-auth-banner").classList.contains("hidden");`), true);
    await waitUntil(async () => (await (await session.findElement("#display-channel-name")).text()) === "STREAMER", {
      timeoutMs: 15_000,
      what: "the channel name",
    });
    await app.screenshot("dashboard-after-wizard");
  });
});
