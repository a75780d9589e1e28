// A sign-in cancelled at Twitch, in the real window, against the fake Twitch on the ports the test
// build points at: Twitch redirects with `error=`, the loopback listener answers that the
// sign-in did not complete and frees its port, the dashboard tells the user, and pressing
// Connect again starts a sign-in that completes (no "Address already in use").
//
//   scripts/with-test-session.sh node tests/e2e/sign-in-recovery.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { showView, startApp } from "./lib/app-fixture.mjs";
import { invokeAnswer as invokeInPage } from "./lib/pageBridge.mjs";
import { recordAppDialogs } from "./lib/appDialogs.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const DATABASE_READY = "[Database] SQLite initialized successfully.";
const CLIENT_ID = "testclientid0123456789abcdefgh";
const CLIENT_SECRET = "testclientsecret0123456789abcd";
const REFUSED_ALERT = "OAuth Error: Twitch sign-in did not complete: The user denied you access";

describe("a cancelled sign-in in the real window", () => {
  let app;
  let session;
  let twitch;
  let mainWindow;

  // The page's notices are answered in the page as they open and kept, so none stands in front
  // of the controls the scenario presses.
  const installDialogRecorder = () => recordAppDialogs(session);
  const alerts = async () => (await session.execute("return window.__e2eDialogs;")).map((dialog) => dialog.text);
  const isHidden = (id) => session.execute(`return document.getElementById(arguments[0]).classList.contains("hidden");`, id);
  const connectButtonLabel = () => session.execute(`return document.getElementById("btn-connect-twitch").textContent.trim();`);
  const authWindows = async () =>
    (await invokeInPage(session, "window.list")).value.filter((window) => window.label.startsWith("twitch-auth"));

  async function openConnectionSettings() {
    if (!(await isHidden("settings-modal"))) return;
    await showView(session, "settings");
    const open = await session.findElement("#btn-open-connection-settings");
    await waitUntil(() => open.displayed(), { timeoutMs: 5_000, what: "the connection settings button" });
    await open.click();
    await waitUntil(async () => !(await isHidden("settings-modal")), { timeoutMs: 5_000, what: "the settings modal" });
  }

  /** Switches to the authorization window showing Twitch's page for the given state. */
  async function switchToAuthorizationWindow(notState = null) {
    return waitUntil(
      async () => {
        for (const handle of await session.windowHandles()) {
          if (handle === mainWindow) continue;
          await session.switchToWindow(handle);
          const url = new URL(await session.url());
          if (`${url.origin}${url.pathname}` === `${twitch.identityUrl}/oauth2/authorize` && url.searchParams.get("state") !== notState) {
            return url;
          }
        }
        return false;
      },
      { timeoutMs: 15_000, what: "the Twitch authorization window" },
    );
  }

  // A native click through pointer actions: the page it leads to may close the window before a
  // click command that waits for navigation is answered.
  async function clickLink(selector) {
    const link = await (await session.findElement(selector)).rect();
    await Promise.race([
      session.clickAt(link.x + link.width / 2, link.y + link.height / 2).catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, 5_000)),
    ]);
  }

  async function pressConnect() {
    await session.switchToWindow(mainWindow);
    await openConnectionSettings();
    await (await session.findElement("#btn-connect-twitch")).click();
  }

  before(async () => {
    twitch = await startFakeTwitch({
      identityPort: 17401,
      helixPort: 17402,
      eventSubPort: 17403,
      world: (world) => {
        world.authorization.decision = "page";
      },
    });
    app = await startApp();
    session = app.session;
    mainWindow = await session.windowHandle();
    await app.waitForOutput(DATABASE_READY, 15_000);
    await installDialogRecorder();
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("Cancel at Twitch is reported, and Connect again completes the sign-in", async () => {
    await openConnectionSettings();
    await (await session.findElement("#input-client-id")).sendKeys(CLIENT_ID);
    await (await session.findElement("#input-client-secret")).sendKeys(CLIENT_SECRET);
    await (await session.findElement("#btn-save-settings")).click();
    await waitUntil(() => isHidden("settings-modal"), { timeoutMs: 5_000, what: "the modal to close after saving" });

    await pressConnect();
    const first = await switchToAuthorizationWindow();
    await clickLink("#cancel-button");

    // The window now shows the listener's own page: the sign-in did not complete.
    await waitUntil(async () => /sign-in did not complete/.test(await session.execute("return document.body.textContent;")), {
      timeoutMs: 15_000,
      what: "the listener's page saying the sign-in did not complete",
    });
    await app.screenshot("sign-in-cancelled");
    await session.switchToWindow(mainWindow);
    await waitUntil(async () => (await alerts()).includes(REFUSED_ALERT), { timeoutMs: 15_000, what: "the dashboard to tell the user" });
    assert.equal(await connectButtonLabel(), "👾 Connect with Twitch");
    assert.equal(twitch.received.filter((request) => request.path === "/oauth2/token").length, 0, "no token was asked for");

    // Connect again: a fresh sign-in on the freed port, not "Address already in use".
    await pressConnect();
    const second = await switchToAuthorizationWindow(first.searchParams.get("state"));
    assert.notEqual(second.searchParams.get("state"), first.searchParams.get("state"));
    await clickLink("#authorize-button");
    await session.switchToWindow(mainWindow);

    await waitUntil(async () => (await connectButtonLabel()) === "🔌 Disconnect from Twitch", {
      timeoutMs: 20_000,
      what: "the dashboard to connect",
    });
    assert.equal(await isHidden("twitch-auth-banner"), true, "the banner is hidden once connected");
    await waitUntil(async () => (await authWindows()).length === 0, { timeoutMs: 10_000, what: "the authorization windows to close" });
    assert.deepEqual(
      (await alerts()).filter((text) => text !== "Settings saved successfully!"),
      [REFUSED_ALERT],
      "the cancellation was the only thing the user had to hear",
    );
  });
});
