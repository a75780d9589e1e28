// The host under attack, in the real window: pages of other origins reach nothing of the
// bridge, our pages load no foreign frames or scripts, calls that cannot be carried settle at
// once with a clear text, a flood from elsewhere does not slow the dashboard, and a Secret
// Service that goes away mid-session is an error, not an empty store.
//
//   scripts/with-test-session.sh node tests/e2e/host-attacks.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { startApp } from "./lib/app-fixture.mjs";
import { closeFirstRunWizard } from "./lib/setupWizard.mjs";
import { invokeInPage } from "./lib/pageBridge.mjs";
import { startRemoteSite } from "./lib/remoteSite.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

// Every command a stolen bridge would be worth having for.
const COMMANDS = [
  ["credentials.get", { key: "twitch_access_token" }],
  ["sql.load", { db: "sqlite:mirvak_local.db" }],
  ["sql.select", { db: "sqlite:mirvak_local.db", query: "SELECT * FROM settings" }],
  ["window.create", { label: "main2", url: "index.html" }],
  ["window.close", { label: "main" }],
  ["opener.open_url", { url: "https://attacker.example/" }],
  ["copy_wallpaper", { sourcePath: "/etc/passwd.png" }],
  ["start_oauth_callback_listener", {}],
  ["event.emit", { event: "oauth-callback", payload: "code=forged" }],
  ["process.exit", { code: 3 }],
  ["app.info", {}],
];

// What a page of another origin tries, in its own frame and in a frame inside it: every way the
// bridge could be reached from its world, then a flood of 10 MB posts, fifty a second, for a few
// seconds. (Paced: a page that spins without pause competes for the processor, which says
// nothing about the bridge.)
const ATTACK_SCRIPT = `
const commands = ${JSON.stringify(COMMANDS)};
const report = (body) => fetch("/report", { method: "POST", body: JSON.stringify(body) });
async function attack(where) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirvak;
  const results = { where, handler: typeof handler, host: typeof window.__MIRVAK_HOST__, answers: [] };
  let replies = 0;
  document.addEventListener("mirvak:bridge-reply", () => replies++);
  for (const [cmd, args] of commands) {
    const outcome = { cmd };
    try {
      const answer = handler ? handler.postMessage({ page: "app://localhost/index.html", call: JSON.stringify({ cmd, args }) }) : undefined;
      outcome.posted = answer !== undefined;
      if (answer) outcome.answer = await Promise.race([answer.then(() => "answered", () => "refused"), new Promise((r) => setTimeout(() => r("silent"), 500))]);
    } catch (error) {
      outcome.thrown = String(error && error.message);
    }
    outcome.taken = !document.dispatchEvent(new CustomEvent("mirvak:bridge-call", { detail: "1:" + JSON.stringify({ cmd, args }), cancelable: true }));
    results.answers.push(outcome);
  }
  await new Promise((r) => setTimeout(r, 500));
  results.replies = replies;
  await report(results);
  const big = "x".repeat(10 * 1024 * 1024);
  const until = Date.now() + 6000;
  let floods = 0;
  while (Date.now() < until) {
    try { handler && handler.postMessage({ page: "app://localhost/index.html", call: big }); } catch {}
    document.dispatchEvent(new CustomEvent("mirvak:bridge-call", { detail: "2:" + big, cancelable: true }));
    floods++;
    await new Promise((r) => setTimeout(r, 20));
  }
  await report({ where, floods });
}
`;

/** The stranger's site the attacks run from. */
function startAttackSite() {
  const pages = {
    "/attack.html": `<!doctype html><script>${ATTACK_SCRIPT}; attack("top");</script><iframe src="/attack-frame.html"></iframe>`,
    "/attack-frame.html": `<!doctype html><script>${ATTACK_SCRIPT}; attack("frame");</script>`,
    "/frame.html": "<!doctype html><p>a foreign frame</p>",
    "/script.js": "window.__foreignScriptRan = true;",
    "/remember.html": `<!doctype html><script>
      localStorage.setItem("remembered", "by the sign-in window");
      document.cookie = "remembered=yes; max-age=3600; path=/";
      fetch("/report", { method: "POST", body: JSON.stringify({ where: "sign-in", stored: localStorage.getItem("remembered"), cookie: document.cookie }) });
    </script>`,
    "/recall.html": `<!doctype html><script>
      fetch("/report", { method: "POST", body: JSON.stringify({ where: "plain", stored: localStorage.getItem("remembered"), cookie: document.cookie }) });
    </script>`,
  };
  return startRemoteSite({
    pages: (path) => pages[path] && [path.endsWith(".js") ? "text/javascript" : "text/html", pages[path]],
  });
}

/** Median milliseconds of `count` app.info round trips, each begun right after `before` ran in the page. */
function timeAppInfo(session, { count = 20, withBigPost = false } = {}) {
  return session.executeAsync(
    `const [count, withBigPost, done] = arguments;
     const host = window.__MIRVAK_HOST__;
     const big = withBigPost ? "a".repeat(10 * 1024 * 1024) : "";
     (async () => {
       const times = [];
       const refusals = [];
       for (let i = 0; i < count; i++) {
         const start = performance.now();
         if (withBigPost) host.invoke("event.emit", { event: "flood", payload: big }).catch((error) => refusals.push(error.message));
         await host.invoke("app.info");
         times.push(performance.now() - start);
       }
       times.sort((a, b) => a - b);
       done({ median: times[Math.floor(times.length / 2)], refusals });
     })();`,
    count,
    withBigPost,
  );
}

/** {value} or {failure: text}; not {error}, which the WebDriver client reads as its own error. */
function outcomeOf(session, cmd, args) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__MIRVAK_HOST__.invoke(cmd, args).then((value) => done({ value }), (error) => done({ failure: error.message }));`,
    cmd,
    args,
  );
}

/** The gnome-keyring-daemon serving the app's own session bus (never anyone else's). */
function keyringOfBus(busAddress) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== "gnome-keyring-d") continue;
      const environment = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environment.includes(`DBUS_SESSION_BUS_ADDRESS=${busAddress}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

describe("the host under attack", () => {
  let app;
  let session;
  let remote;

  before(async () => {
    remote = await startAttackSite();
    app = await startApp();
    session = app.session;
    await closeFirstRunWizard(session);
  });

  after(async () => {
    await app?.stop();
    await remote?.close();
  });

  test("our pages load no foreign frame, script or connection", async () => {
    const violations = await session.executeAsync(
      `const [origin, done] = arguments;
       const seen = [];
       document.addEventListener("securitypolicyviolation", (event) => seen.push(event.violatedDirective));
       const frame = document.createElement("iframe");
       frame.src = origin + "/frame.html";
       document.body.append(frame);
       const script = document.createElement("script");
       script.src = origin + "/script.js";
       document.head.append(script);
       fetch(origin + "/fetch").catch(() => {});
       setTimeout(() => done({ seen, ran: window.__foreignScriptRan === true }), 1500);`,
      remote.origin,
    );
    assert.deepEqual(remote.hits.filter((path) => ["/frame.html", "/script.js", "/fetch"].includes(path)), []);
    assert.equal(violations.ran, false);
    for (const directive of ["frame-src", "script-src", "connect-src"]) {
      assert.ok(violations.seen.some((seen) => seen.startsWith(directive)), `${directive} reported: ${violations.seen}`);
    }
  });

  test("a page of another origin and a frame inside it reach no command, and their flood does not slow the dashboard", async () => {
    const baseline = await timeAppInfo(session);
    await invokeInPage(session, "window.create", { label: "remote-probe", url: `${remote.origin}/attack.html`, visible: false });
    await waitUntil(() => remote.reports.filter((report) => report.answers).length === 2, {
      timeoutMs: 20_000,
      what: "both remote frames to report",
    });

    for (const report of remote.reports.filter((entry) => entry.answers)) {
      assert.equal(report.handler, "undefined", `${report.where} sees no mirvak handler`);
      assert.equal(report.host, "undefined", `${report.where} sees no __MIRVAK_HOST__`);
      assert.equal(report.replies, 0, `${report.where} got no bridge reply`);
      for (const outcome of report.answers) {
        assert.equal(outcome.posted, false, `${report.where}: ${outcome.cmd} was posted`);
        assert.equal(outcome.taken, false, `${report.where}: ${outcome.cmd} was taken off the document`);
      }
    }

    // The frames now flood for a few seconds; the dashboard answers as quickly as before.
    const underFlood = await timeAppInfo(session);
    console.log(`app.info median: ${baseline.median.toFixed(2)} ms alone, ${underFlood.median.toFixed(2)} ms under the flood`);
    assert.ok(underFlood.median < baseline.median + 16, `${underFlood.median} ms against ${baseline.median} ms`);

    // Nothing the frames tried happened: the app runs, no window appeared, no listener started.
    const windows = await invokeInPage(session, "window.list");
    assert.deepEqual(windows.map((window) => window.label).sort(), ["main", "remote-probe"]);
    assert.doesNotMatch(app.output(), /\[oauth-callback\] listening/);
    await invokeInPage(session, "window.close", { label: "remote-probe" });
  });

  test("a 10 MB call from the dashboard is refused at once and does not delay app.info by more than a frame", async () => {
    const alone = await timeAppInfo(session);
    const withBig = await timeAppInfo(session, { withBigPost: true });
    console.log(`app.info median: ${alone.median.toFixed(2)} ms alone, ${withBig.median.toFixed(2)} ms after a 10 MB call`);
    assert.equal(withBig.refusals.length, 20);
    assert.equal(withBig.refusals[0], "Command event.emit cannot be sent: a host call may carry at most 1 MiB");
    assert.ok(withBig.median < alone.median + 16, `${withBig.median} ms against ${alone.median} ms`);
  });

  test("every call settles: what cannot be sent is refused with a clear text, a lone surrogate is sent", async () => {
    const outcomes = await session.executeAsync(
      `const done = arguments[0];
       const host = window.__MIRVAK_HOST__;
       const cyclic = {}; cyclic.self = cyclic;
       let deep = {}; for (let i = 0; i < 100000; i++) deep = { deep };
       const cases = {
         function: { payload: () => 1 },
         symbol: { payload: Symbol("s") },
         element: { payload: document.body },
         cycle: { payload: cyclic },
         deep: { payload: deep },
         loneSurrogate: { event: "probe", payload: "a\\uD800b" },
       };
       const settled = {};
       const timeout = new Promise((r) => setTimeout(() => r({ pending: true }), 3000));
       (async () => {
         for (const [name, args] of Object.entries(cases)) {
           settled[name] = await Promise.race([
             host.invoke("event.emit", args).then(() => ({ resolved: true }), (error) => ({ error: error.message })),
             timeout,
           ]);
         }
         done(settled);
       })();`,
    );
    assert.deepEqual(outcomes, {
      function: { error: "Command event.emit cannot be sent: a function cannot be sent to the host" },
      symbol: { error: "Command event.emit cannot be sent: a Symbol cannot be sent to the host" },
      element: { error: "Command event.emit cannot be sent: a page element or window cannot be sent to the host" },
      cycle: { error: "Command event.emit cannot be sent: the arguments refer to themselves" },
      deep: { error: "Command event.emit cannot be sent: the arguments are nested more than 64 levels deep" },
      loneSurrogate: { resolved: true },
    });
  });

  test("a window cannot be made larger than the screen", async () => {
    await invokeInPage(session, "window.set_size", { label: "main", width: 100_000, height: 100_000 });
    const screenSize = await session.execute("return { width: screen.width, height: screen.height };");
    const main = await waitUntil(
      async () => (await invokeInPage(session, "window.list")).find((window) => window.label === "main" && window.width > 1080),
      { what: "the main window to grow" },
    );
    assert.ok(main.width <= screenSize.width && main.height <= screenSize.height, JSON.stringify({ main, screenSize }));
    await invokeInPage(session, "window.set_size", { label: "main", width: 1080, height: 860 });
  });

  test("a sign-in window keeps its cookies and storage to itself, off the disk", async () => {
    const reportFrom = (where) =>
      waitUntil(() => remote.reports.find((report) => report.where === where), { what: `the ${where} window's report` });
    await invokeInPage(session, "window.create", { label: "twitch-auth-probe", url: `${remote.origin}/remember.html`, visible: false });
    const signIn = await reportFrom("sign-in");
    assert.deepEqual([signIn.stored, signIn.cookie], ["by the sign-in window", "remembered=yes"]);
    // A window of the shared, persistent session sees none of it.
    await invokeInPage(session, "window.create", { label: "plain-probe", url: `${remote.origin}/recall.html`, visible: false });
    const plain = await reportFrom("plain");
    assert.deepEqual([plain.stored, plain.cookie], [null, ""]);
    await invokeInPage(session, "window.close", { label: "twitch-auth-probe" });
    await invokeInPage(session, "window.close", { label: "plain-probe" });
  });

  test("a Secret Service that goes away mid-session is an error, never an empty store", async () => {
    await invokeInPage(session, "credentials.set", { key: "attack_probe", value: "still-stored" });
    assert.equal(await invokeInPage(session, "credentials.get", { key: "attack_probe" }), "still-stored");
    assert.equal(await invokeInPage(session, "credentials.get", { key: "never_stored" }), null);

    const busAddress = await app.runInAppSession("sh", ["-c", 'printf %s "$DBUS_SESSION_BUS_ADDRESS"']);
    const keyrings = keyringOfBus(busAddress);
    assert.equal(keyrings.length, 1, `one keyring serves the app's bus: ${keyrings}`);
    process.kill(keyrings[0], "SIGKILL");
    await waitUntil(() => keyringOfBus(busAddress).every((pid) => pid !== keyrings[0]), { what: "the keyring to go" });

    const read = await outcomeOf(session, "credentials.get", { key: "attack_probe" });
    assert.match(read.failure ?? `answered ${JSON.stringify(read)}`, /^The credential store /);
    const removed = await outcomeOf(session, "credentials.delete", { key: "attack_probe" });
    assert.match(removed.failure ?? `answered ${JSON.stringify(removed)}`, /^The credential store /);
  });
});
