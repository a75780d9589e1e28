// The guided setup on a first start, in the real windows: the wizard opens by itself with
// Twitch's developer console beside its steps, takes a Client ID and Secret through real clicks
// and keys, starts the authorization against the fake Twitch, and once the dashboard has
// exchanged the code it shows the connected screen and closes; the dashboard is connected.
// Without Twitch, the console's place says so in our own words and offers another try.
//
//   scripts/with-test-session.sh node tests/e2e/setup-wizard.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { promisify } from "node:util";
import { FAKE_PORT_BASE, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { artifactsDir, startApp } from "./lib/app-fixture.mjs";
import { invokeAnswer as invokeInPage } from "./lib/pageBridge.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

// Twitch's form, 30 lowercase letters and digits: the wizard takes nothing else.
const CLIENT_ID = "wizardclient0123456789abcdefgh";
const CLIENT_SECRET = randomUUID().replaceAll("-", "").slice(0, 30);
const PANE_WIDTH = 1200 - 460;
// The test build's console lives on the fake Twitch's identity port; with no fake started
// there, the address refuses connections.
const CONSOLE_ADDRESS = `http://127.0.0.1:${FAKE_PORT_BASE}/console/apps/create`;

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
        world.clients.push({ clientId: CLIENT_ID, clientSecret: CLIENT_SECRET, redirectUris: ["http://localhost:1420/auth-callback"] });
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

    await (await session.findElement("#wizard-input-client-id")).sendKeys("abc123notreal");
    await (await navButton("Next")).click();
    assert.equal(
      await (await session.findElement("#wizard-client-id-error")).text(),
      "That looks too short — please check you copied the full value.",
    );
    assert.equal(await progress(), "STEP 4 OF 6", "no step forward with a value not in Twitch's form");
    assert.equal(await session.execute("return document.getElementById('wizard-input-client-id').getAttribute('aria-invalid');"), "true");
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

    // Closing Twitch's window before approving gives the button back, with a note saying why.
    await (await session.findElement(".wizard-authorize-btn")).click();
    await switchToAddress(`${twitch.identityUrl}/oauth2/authorize`, "the Twitch authorization window");
    await session.closeWindow();
    await session.switchToWindow(wizardWindow);
    await waitUntil(
      () =>
        session.execute(`
          const button = document.querySelector(".wizard-authorize-btn");
          return !button.disabled && document.getElementById("wizard-authorize-note").textContent ===
            "The Twitch window was closed before you approved. Press the button to try again.";`),
      { timeoutMs: 10_000, what: "the authorize button back with the note" },
    );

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

describe("the setup wizard when Twitch's console cannot be reached", () => {
  let app;
  let session;
  let twitch;
  let mainWindow;
  let wizardWindow;

  const windowLabels = async () => {
    await session.switchToWindow(mainWindow);
    return (await invokeInPage(session, "window.list")).value.map((window) => window.label);
  };
  const inWizard = async (script) => {
    await session.switchToWindow(wizardWindow);
    return session.execute(script);
  };
  const unreachableShown = () => inWizard("return !document.getElementById('wizard-console-unreachable').classList.contains('hidden');");
  const stepText = () => inWizard("return document.getElementById('wizard-step-content').textContent;");
  /** The addresses of every webview WebDriver sees: windows and the wizard's pane. */
  const addresses = async () => {
    const seen = [];
    for (const handle of await session.windowHandles()) {
      await session.switchToWindow(handle);
      seen.push(await session.url());
    }
    return seen;
  };

  before(async () => {
    // A log and screenshots of its own, beside the first start's.
    app = await startApp({ name: "setup-wizard-unreachable" });
    session = app.session;
    mainWindow = await session.windowHandle();
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("shows our own message in the console's place, not WebKit's error page, and no text calls it Twitch's site", async () => {
    wizardWindow = await app.switchToPage("/wizard.html");
    await app.waitForVisiblePage();
    await waitUntil(unreachableShown, { timeoutMs: 15_000, what: "the console's failure to be shown" });
    assert.equal(
      await inWizard("return document.getElementById('wizard-console-unreachable-text').textContent;"),
      "Twitch's developer console could not be reached.",
    );
    const place = await inWizard(
      "const r = document.getElementById('wizard-console-unreachable').getBoundingClientRect(); return { right: r.right <= 740, visible: r.width > 0 && r.height > 0 };",
    );
    assert.deepEqual(place, { right: true, visible: true }, "the message lies in the left half");
    const buttons = await inWizard(
      "return ['wizard-console-open-browser', 'wizard-console-retry'].map((id) => document.getElementById(id).getAttribute('aria-label'));",
    );
    assert.deepEqual(buttons, ["Open Twitch's developer console in your web browser", "Try again to load Twitch's developer console"]);
    assert.doesNotMatch(await stepText(), /Everything on the left is Twitch's own website/);
    assert.doesNotMatch(await inWizard("return document.getElementById('wizard-reassurance').textContent;"), /on the left/);
    await session.switchToWindow(wizardWindow);
    await app.screenshot("wizard");

    // Neither the failed pane nor a window of its own is left showing the error.
    assert.ok(!(await addresses()).some((address) => address.startsWith(CONSOLE_ADDRESS)), "no webview on the console's address");
    assert.deepEqual((await windowLabels()).sort(), ["main", "setup-wizard"]);
  });

  test("Try Again embeds the console once Twitch answers", async () => {
    twitch = await startFakeTwitchForApp();
    await session.switchToWindow(wizardWindow);
    await (await session.findElement("#wizard-console-retry")).click();
    let pane;
    await waitUntil(
      async () => {
        for (const handle of await session.windowHandles()) {
          await session.switchToWindow(handle);
          if ((await session.url()).startsWith(CONSOLE_ADDRESS)) return (pane = handle);
        }
        return false;
      },
      { timeoutMs: 15_000, what: "Twitch's console in the wizard" },
    );
    await session.switchToWindow(pane);
    assert.equal(await session.execute("return document.getElementById('console-heading').textContent;"), "Register Your Application");
    assert.equal(await unreachableShown(), false);
    assert.match(await stepText(), /Everything on the left is Twitch's own website/);
  });

  test("Not now closes the wizard with its console", async () => {
    await session.switchToWindow(wizardWindow);
    let notNow;
    for (const button of await session.findElements("#wizard-nav button")) if ((await button.text()) === "Not now") notNow = button;
    assert.ok(notNow, "the welcome step offers Not now");
    // The window goes away under the click; its answer may never come.
    await Promise.race([notNow.click().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 5_000))]);
    await waitUntil(async () => (await windowLabels()).length === 1, { timeoutMs: 10_000, what: "only the dashboard to be left" });
    assert.deepEqual(await windowLabels(), ["main"]);
    assert.ok(!(await addresses()).some((address) => address.startsWith(CONSOLE_ADDRESS)), "the console went with the wizard");
  });
});
