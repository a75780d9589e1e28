// Connecting the dashboard to Twitch in the real window, against the fake Twitch on the ports the
// test build points at: the settings modal, the authorization window on Twitch's page, the
// redirect to the host's loopback listener, the tokens in the Secret Service, the connected
// dashboard with its live chat session, a forged callback refused, and the way back out. The
// client secret and the tokens the fake hands out are recognisable canaries; none of them may
// appear anywhere outside the Secret Service.
//
//   scripts/with-test-session.sh node tests/e2e/twitch-connect.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";
import { join, relative } from "node:path";
import { promisify } from "node:util";
import { DASHBOARD_SCOPES, startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { showView, startApp } from "./lib/app-fixture.mjs";
import { invokeAnswer as invokeInPage } from "./lib/pageBridge.mjs";
import { recordAppDialogs } from "./lib/appDialogs.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { readStatusColours } from "./lib/statusColours.mjs";

const execFileAsync = promisify(execFile);

const DATABASE_READY = "[Database] SQLite initialized successfully.";
const CREDENTIAL_SCHEMA = "com.mirvak.local.Credential";
const CLIENT_ID = "testclientid0123456789abcdefgh";
// Twitch's form (30 lowercase letters and digits), unique to this run so a leak of it can be searched for.
const CLIENT_SECRET = randomUUID().replaceAll("-", "").slice(0, 30);
const LISTENER = "http://127.0.0.1:1420";

async function sqliteJson(file, query) {
  const { stdout } = await execFileAsync("sqlite3", ["-bail", "-json", file, query], { timeout: 15_000 });
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

/** Every file below folder, recursively, as absolute paths. */
async function filesBelow(folder) {
  const entries = await readdir(folder, { withFileTypes: true, recursive: true });
  return entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

describe("connecting to Twitch in the real window", () => {
  let app;
  let session;
  let twitch;
  let mainWindow;
  let databaseFile;

  // The page's notices and questions are answered in the page as they open (questions with
  // yes) and kept for the test, so none stands in front of the controls the scenario presses.
  const installDialogRecorder = () => recordAppDialogs(session);
  const dialogs = () => session.execute("return window.__e2eDialogs;");

  const textOf = async (id) => (await session.findElement(`#${id}`)).text();
  const waitForText = (id, text, timeoutMs = 15_000) =>
    waitUntil(async () => (await textOf(id)) === text, { timeoutMs, what: `#${id} to read "${text}"` });
  // The connect button sits in the settings modal, which is closed for part of the scenario:
  // its label is read from the markup then.
  const connectButtonLabel = () => session.execute(`return document.getElementById("btn-connect-twitch").textContent.trim();`);
  const waitForConnectButton = (label) =>
    waitUntil(async () => (await connectButtonLabel()) === label, { timeoutMs: 15_000, what: `the connect button to read "${label}"` });
  const isHidden = (id) => session.execute(`return document.getElementById(arguments[0]).classList.contains("hidden");`, id);

  const lookupSecret = (key) =>
    app.runInAppSession("secret-tool", ["lookup", "xdg:schema", CREDENTIAL_SCHEMA, "key", key]).then(
      (stdout) => stdout.replace(/\n$/, ""),
      () => null, // secret-tool fails when nothing is stored under the key
    );

  // Every user token the fake issued during the scenario, kept here because a revoke takes it
  // out of the fake's world.
  const issued = [];
  const issuedTokens = () => {
    for (const token of twitch.world.tokens) {
      if (token.clientId === CLIENT_ID && token.accessToken !== "test-access-token" && !issued.includes(token)) issued.push(token);
    }
    return issued;
  };
  const liveSessions = () => twitch.eventSub.sessions.filter((s) => s.status === "connected");

  async function openConnectionSettings() {
    await showView(session, "settings");
    const open = await session.findElement("#btn-open-connection-settings");
    await waitUntil(() => open.displayed(), { timeoutMs: 5_000, what: "the connection settings button" });
    await open.click();
    await waitUntil(async () => !(await isHidden("settings-modal")), { timeoutMs: 5_000, what: "the settings modal" });
  }

  /** Finds the authorization window among the app's windows; leaves the session on it. */
  async function switchToAuthorizationWindow() {
    return waitUntil(
      async () => {
        for (const handle of await session.windowHandles()) {
          if (handle === mainWindow) continue;
          await session.switchToWindow(handle);
          const url = await session.url();
          if (url.startsWith(`${twitch.identityUrl}/oauth2/authorize`)) return { handle, url: new URL(url) };
        }
        return false;
      },
      { timeoutMs: 15_000, what: "the Twitch authorization window" },
    );
  }

  // The header (channel, stream and chat status, the banner) is what a user checks.
  async function closeSettingsAndShowHeader() {
    await (await session.findElement("#btn-close-settings")).click();
    await waitUntil(() => isHidden("settings-modal"), { timeoutMs: 5_000, what: "the settings modal to close" });
    await session.execute("window.scrollTo(0, 0);");
  }

  const authWindows = async () =>
    (await invokeInPage(session, "window.list")).value.filter((window) => window.label.startsWith("twitch-auth"));

  before(async () => {
    twitch = await startFakeTwitch({
      identityPort: 17401,
      helixPort: 17402,
      eventSubPort: 17403,
      world: (world) => {
        world.clients[0].clientSecret = CLIENT_SECRET;
        // A real window gets Twitch's consent page with the Authorize link.
        world.authorization.decision = "page";
        // Recognisable tokens for the two authorizations of the scenario, so that any copy of
        // them outside the Secret Service is found by name.
        world.authorization.issueTokens = [1, 2].map((n) => ({
          accessToken: `canaryaccesstoken${n}${randomUUID().replace(/-/g, "")}`.slice(0, 30),
          refreshToken: `canaryrefreshtoken${n}${randomUUID().replace(/-/g, "")}`.slice(0, 50),
        }));
      },
    });
    app = await startApp();
    session = app.session;
    mainWindow = await session.windowHandle();
    databaseFile = join(app.profile.config, "com.mirvak.local", "mirvak_local.db");
    await app.waitForOutput(DATABASE_READY, 15_000);
    await installDialogRecorder();
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("Connect opens Twitch's page, Authorize comes back through the loopback listener and the dashboard connects", async () => {
    assert.equal(await isHidden("twitch-auth-banner"), false, "the not-connected banner shows at first");

    await openConnectionSettings();
    await (await session.findElement("#input-client-id")).sendKeys(CLIENT_ID);
    await (await session.findElement("#input-client-secret")).sendKeys(CLIENT_SECRET);
    await (await session.findElement("#btn-save-settings")).click();
    await waitUntil(() => isHidden("settings-modal"), { timeoutMs: 5_000, what: "the modal to close after saving" });
    assert.deepEqual(await dialogs(), [{ kind: "alert", text: "Settings saved successfully!" }]);
    assert.equal(await lookupSecret("twitch_client_secret"), CLIENT_SECRET, "the saved secret is in the Secret Service");

    await openConnectionSettings();
    await (await session.findElement("#btn-connect-twitch")).click();

    const { url } = await switchToAuthorizationWindow();
    assert.equal(url.pathname, "/oauth2/authorize");
    assert.equal(url.searchParams.get("client_id"), CLIENT_ID);
    assert.equal(url.searchParams.get("redirect_uri"), "http://localhost:1420/auth-callback");
    assert.equal(url.searchParams.get("response_type"), "code");
    // The fake's own list is checked against the dashboard's in the page tests; both hold only
    // scopes in Twitch's current list, which the fake's authorization page enforces.
    assert.deepEqual(url.searchParams.get("scope").split(" ").sort(), [...DASHBOARD_SCOPES].sort());
    assert.match(url.search, /scope=channel%3Amanage%3Amoderators%20/, "scopes joined by %20");
    assert.match(url.searchParams.get("state"), /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    await app.screenshot("authorization-window");

    // A native click through pointer actions: the host closes this window as soon as the
    // listener has the redirect, so a click command that waits for the navigation to finish
    // may never be answered.
    const link = await (await session.findElement("#authorize-button")).rect();
    await Promise.race([
      session.clickAt(link.x + link.width / 2, link.y + link.height / 2).catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, 5_000)),
    ]);
    await session.switchToWindow(mainWindow);

    await app.waitForOutput("[oauth-callback] captured redirect query, closing auth window", 15_000);
    await waitUntil(async () => (await authWindows()).length === 0, { timeoutMs: 10_000, what: "the authorization window to close" });

    await waitForText("btn-connect-twitch", "🔌 Disconnect from Twitch");
    assert.equal(await isHidden("twitch-auth-banner"), true, "the banner is hidden once connected");
    await waitForText("display-channel-name", "STREAMER");
    await waitForText("chat-connection-status", "CHAT: CONNECTED");
    // Saving the settings before connecting checked a missing token ("TWITCH AUTH INVALID");
    // the connected dashboard's first refresh puts the channel's real state there.
    await waitForText("stat-stream-status", "STREAM: OFFLINE");
    const [first] = issuedTokens();
    assert.ok(first, "the fake issued a token for the code");
    assert.match(first.accessToken, /^canaryaccesstoken1/, "the scenario's canary token was handed out");
    assert.equal(await lookupSecret("twitch_access_token"), first.accessToken);
    assert.equal(await lookupSecret("twitch_refresh_token"), first.refreshToken);

    // The connection check ran twice (the loopback event and the page's own completion
    // notice); the second hand-over replaced the first's chat session, so exactly one is live
    // and it holds the channel's eleven subscriptions.
    await twitch.waitFor(() => twitch.received.filter((r) => r.path === "/oauth2/validate").length >= 2 || null, {
      timeoutMs: 10_000,
      what: "two connection checks",
    });
    await twitch.waitFor(() => (liveSessions().length === 1 && liveSessions()[0].subscriptions.length === 11) || null, {
      timeoutMs: 10_000,
      what: "one live session with eleven subscriptions",
    });
    assert.deepEqual(
      liveSessions()[0].subscriptions.map((s) => s.type).sort(),
      [
        "automod.message.hold",
        "automod.message.update",
        "channel.ban",
        "channel.chat.message",
        "channel.chat.message_delete",
        "channel.moderate",
        "channel.shield_mode.begin",
        "channel.shield_mode.end",
        "channel.unban",
        "channel.unban_request.create",
        "channel.unban_request.resolve",
      ],
    );
    // What the user sees once the hand-over has settled (the second check restarts the chat, so
    // the indicator may pass through offline in between): connected chat in the success colour,
    // the offline stream in the offline one.
    const drawn = await waitUntil(
      async () => {
        const colours = await readStatusColours(session);
        return colours.chat === colours.success ? colours : false;
      },
      { timeoutMs: 10_000, what: "the chat indicator drawn as connected" },
    );
    assert.deepEqual([drawn.chat, drawn.stream], [drawn.success, drawn.offline]);
    assert.notEqual(drawn.success, drawn.offline);
    assert.deepEqual(await dialogs(), [{ kind: "alert", text: "Settings saved successfully!" }], "no alert on the way");
    await closeSettingsAndShowHeader();
    await app.screenshot("connected");
  });

  test("Disconnect revokes and forgets the tokens and takes the chat offline", async () => {
    const [first] = issuedTokens();
    await openConnectionSettings();
    await (await session.findElement("#btn-connect-twitch")).click();

    await waitForText("btn-connect-twitch", "👾 Connect with Twitch");
    await waitForText("chat-connection-status", "CHAT: OFFLINE");
    assert.equal(await textOf("stat-stream-status"), "TWITCH: DISCONNECTED");
    assert.equal(await isHidden("twitch-auth-banner"), false, "the banner is back");
    assert.deepEqual((await dialogs()).at(-1), {
      kind: "confirm",
      text: "Disconnect this app from your Twitch account? You will need to re-authorize to reconnect.",
    });

    assert.equal(await lookupSecret("twitch_access_token"), null, "no access token in the Secret Service");
    assert.equal(await lookupSecret("twitch_refresh_token"), null, "no refresh token in the Secret Service");
    assert.equal(await lookupSecret("twitch_client_secret"), CLIENT_SECRET, "the application's secret stays");
    const revokes = twitch.received.filter((r) => r.path === "/oauth2/revoke");
    assert.equal(revokes.at(-1)?.body.token, first.accessToken, "Twitch was asked to forget the token");
    await twitch.waitFor(() => liveSessions().length === 0 || null, { timeoutMs: 10_000, what: "the chat session to close" });
    await closeSettingsAndShowHeader();
    await app.screenshot("disconnected");
  });

  test("a callback with a forged state is refused; the right one for the same authorization still connects", async () => {
    const exchangesBefore = twitch.received.filter((r) => r.path === "/oauth2/token").length;
    // Both fields still hold the stored client, so the banner's button starts the authorization.
    await (await session.findElement("#btn-authorize-twitch-banner")).click();
    const { url: authorizeUrl } = await switchToAuthorizationWindow();
    await session.switchToWindow(mainWindow);
    const since = app.output().length;

    // Something else on the machine calls the listener first.
    const forged = await fetch(`${LISTENER}/auth-callback?code=x&state=wrong`);
    assert.equal(forged.status, 200);
    assert.match(await forged.text(), /Mirvak authorization complete/);

    const refusal = await waitUntil(async () => (await dialogs()).find((d) => d.text.startsWith("OAuth exchange failed: ")), {
      timeoutMs: 10_000,
      what: "the refusal alert",
    });
    assert.doesNotMatch(refusal.text, /wrong|x&/, "the refusal names no callback value");
    assert.equal(twitch.received.filter((r) => r.path === "/oauth2/token").length, exchangesBefore, "the forged code never reached Twitch");
    assert.equal(await lookupSecret("twitch_access_token"), null);
    assert.equal(await connectButtonLabel(), "👾 Connect with Twitch");

    // The listener ended with the forged request; the authorization itself is still pending.
    // A new listener and Twitch's redirect for that same authorization complete it.
    assert.equal((await invokeInPage(session, "start_oauth_callback_listener")).error, undefined);
    await app.waitForOutput("[oauth-callback] listening on 127.0.0.1:1420", 10_000, { since: since + 1 });
    const consentPage = await (await fetch(authorizeUrl)).text();
    const link = /id="authorize-button" href="([^"]+)"/.exec(consentPage)?.[1];
    assert.ok(link, "the consent page has an Authorize link");
    const approve = link.replace(/&amp;/g, "&");
    const redirect = new URL(approve);
    assert.equal(redirect.searchParams.get("state"), authorizeUrl.searchParams.get("state"));
    const answer = await fetch(`${LISTENER}${redirect.pathname}${redirect.search}`);
    assert.equal(answer.status, 200);

    await waitForConnectButton("🔌 Disconnect from Twitch");
    await waitForText("chat-connection-status", "CHAT: CONNECTED");
    assert.equal(await lookupSecret("twitch_access_token"), issuedTokens().at(-1).accessToken);
    assert.equal((await dialogs()).filter((d) => d.text.startsWith("OAuth")).length, 1, "only the forged callback was refused");
  });

  test("the client secret and the tokens appear nowhere outside the Secret Service", async () => {
    const secrets = [CLIENT_SECRET, ...issuedTokens().flatMap((token) => [token.accessToken, token.refreshToken])].filter(Boolean);
    assert.equal(secrets.length, 5, "the secret and two token pairs");

    // The host's standard output and error, which carry the pages' console in this build.
    const output = app.output();
    for (const secret of secrets) assert.equal(output.includes(secret), false, `a secret is in ${app.logFile}`);

    // The database, its write-ahead log and the queue of requests waiting for the service.
    for (const suffix of ["", "-wal", "-journal"]) {
      const file = databaseFile + suffix;
      if (!existsSync(file)) continue;
      const bytes = await readFile(file);
      for (const secret of secrets) assert.equal(bytes.includes(secret), false, `a secret is in ${relative(app.profile.root, file)}`);
    }
    const queued = JSON.stringify(await sqliteJson(databaseFile, "SELECT * FROM server_queue"));
    const settings = JSON.stringify(await sqliteJson(databaseFile, "SELECT * FROM settings"));
    for (const secret of secrets) {
      assert.equal(queued.includes(secret), false, "a secret is in server_queue");
      assert.equal(settings.includes(secret), false, "a secret is in the settings table");
    }

    // Local storage as the page sees it, and every file of the profile (WebKit keeps local
    // storage as UTF-16; the keyring file holds the secrets encrypted).
    const storage = await session.execute(
      "return Object.keys(localStorage).map((key) => key + '=' + localStorage.getItem(key)).join('\\n');",
    );
    for (const secret of secrets) assert.equal(storage.includes(secret), false, "a secret is in local storage");
    const filesWithSecrets = [];
    for (const file of await filesBelow(app.profile.root)) {
      const bytes = await readFile(file).catch(() => Buffer.alloc(0));
      const found = secrets.some((secret) => bytes.includes(Buffer.from(secret, "utf8")) || bytes.includes(Buffer.from(secret, "utf16le")));
      if (found) filesWithSecrets.push(relative(app.profile.root, file));
    }
    assert.deepEqual(filesWithSecrets, [], "profile files holding a secret in clear");

    // What the user can see: the page text and the alerts it showed.
    const shown = [await session.execute("return document.body.innerText;"), JSON.stringify(await dialogs())].join("\n");
    for (const secret of secrets) assert.equal(shown.includes(secret), false, "a secret is shown in the page or an alert");
  });
});
