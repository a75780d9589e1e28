// Starts the real app for one scenario and always takes it down again.
//
// Each scenario gets a fresh, empty profile (home, configuration, data, cache and runtime
// folders) and its own session bus and keyring, so nothing one scenario stores, in the
// database or in the credential store, is seen by the next. The display comes from the
// surrounding test session (scripts/with-test-session.sh). WebKitWebDriver starts the app
// itself, with --automation, and the app prints its pages' console lines to stdout, which end
// up in test-artifacts/<scenario>.log next to the screenshots.

import { spawn } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { driverReady, newSession, waitUntil } from "./webdriver.mjs";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const sessionScript = join(repoRoot, "scripts/with-test-session.sh");
const driverBinary = "/usr/bin/WebKitWebDriver";

export const artifactsDir = process.env.MIRVAK_ARTIFACTS || join(repoRoot, "test-artifacts");

function appBinary() {
  const binary = process.env.MIRVAK_BINARY || join(repoRoot, "build-test/host/mirvak-desktop");
  if (!existsSync(binary)) {
    throw new Error(`no app binary at ${binary}: build with scripts/test.sh or set MIRVAK_BINARY`);
  }
  return binary;
}

/** The scenario's name from its file: first-run.test.mjs gives "first-run". */
function scenarioName() {
  return basename(process.argv[1] ?? "scenario").replace(/\.test\.m?js$/, "");
}

async function freePort() {
  const server = createServer();
  await new Promise((resolveListen, rejectListen) => {
    server.once("error", rejectListen);
    server.listen(0, "127.0.0.1", resolveListen);
  });
  const { port } = server.address();
  await new Promise((resolveClose) => server.close(resolveClose));
  return port;
}

async function makeProfile() {
  const root = await mkdtemp(join(tmpdir(), "mirvak-e2e-"));
  const profile = {
    root,
    home: join(root, "home"),
    config: join(root, "config"),
    data: join(root, "data"),
    cache: join(root, "cache"),
    runtime: join(root, "runtime"),
  };
  for (const folder of [profile.home, profile.config, profile.data, profile.cache, profile.runtime]) {
    await mkdir(folder, { recursive: true, mode: 0o700 });
  }
  return profile;
}

/**
 * Kills the driver's whole process group (the bus, the keyring, the driver and the app it
 * started) if it is still there. Synchronous, so it also works from an exit handler.
 */
function killGroup(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // Already gone.
  }
}

/**
 * Starts WebKitWebDriver in a fresh profile, opens a session that launches the app and waits
 * until the first page is visible. Returns the session and helpers; stop() must be called,
 * and is safe to call twice.
 */
export async function startApp({ name = scenarioName(), visibleTimeoutMs = 30_000 } = {}) {
  if (!process.env.DISPLAY) {
    throw new Error("no DISPLAY: run the scenario inside scripts/with-test-session.sh");
  }
  const binary = appBinary();
  await mkdir(artifactsDir, { recursive: true });
  const profile = await makeProfile();
  const port = await freePort();
  const logFile = join(artifactsDir, `${name}.log`);
  const logStream = createWriteStream(logFile);
  let output = "";

  const env = {
    ...process.env,
    HOME: profile.home,
    XDG_CONFIG_HOME: profile.config,
    XDG_DATA_HOME: profile.data,
    XDG_CACHE_HOME: profile.cache,
    XDG_RUNTIME_DIR: profile.runtime,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.GNOME_KEYRING_CONTROL;

  const driver = spawn("bash", [sessionScript, "--bus-and-keyring", driverBinary, `--port=${port}`], {
    env,
    detached: true, // its own process group, so stop() reaches the app the driver started
    stdio: ["ignore", "pipe", "pipe"],
  });
  const record = (chunk) => {
    output += chunk;
    logStream.write(chunk);
  };
  driver.stdout.setEncoding("utf8").on("data", record);
  driver.stderr.setEncoding("utf8").on("data", record);
  const exited = new Promise((resolveExit) => driver.once("exit", resolveExit));

  // A test runner that is interrupted or times out must not leave the app on the display.
  const killOnExit = () => killGroup(driver, "SIGKILL");
  const killOnSignal = (signal) => {
    killGroup(driver, "SIGKILL");
    process.exit(signal === "SIGINT" ? 130 : 143);
  };
  process.on("exit", killOnExit);
  process.on("SIGINT", killOnSignal);
  process.on("SIGTERM", killOnSignal);

  let session;
  let stopped = false;
  async function stop() {
    if (stopped) return;
    stopped = true;
    if (session) {
      await Promise.race([session.delete().catch(() => {}), new Promise((r) => setTimeout(r, 10_000))]);
    }
    killGroup(driver, "SIGTERM");
    const gone = await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 5_000))]);
    if (!gone) {
      killGroup(driver, "SIGKILL");
      await exited;
    }
    process.off("exit", killOnExit);
    process.off("SIGINT", killOnSignal);
    process.off("SIGTERM", killOnSignal);
    await new Promise((r) => logStream.end(r));
    await rm(profile.root, { recursive: true, force: true });
  }

  try {
    const driverUrl = `http://127.0.0.1:${port}`;
    await waitUntil(
      async () => {
        if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${output.slice(-500)}`);
        return driverReady(driverUrl);
      },
      { timeoutMs: 15_000, what: "WebKitWebDriver to answer" },
    );
    session = await newSession(driverUrl, {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
    });
    const app = {
      session,
      profile,
      logFile,
      /** Everything the driver and the app printed so far. */
      output: () => output,
      waitForOutput: (pattern, timeoutMs = 10_000) =>
        waitUntil(() => (typeof pattern === "string" ? output.includes(pattern) : pattern.test(output)), {
          timeoutMs,
          what: `output matching ${pattern}`,
        }),
      waitForVisiblePage: (timeoutMs = visibleTimeoutMs) => waitForVisiblePage(session, timeoutMs),
      switchToPage: (path, timeoutMs) => switchToPage(session, path, timeoutMs),
      /** Saves test-artifacts/<scenario>-<label>.png once the window has painted what the DOM says. */
      screenshot: async (label) => {
        await afterNextPaint(session);
        return session.saveScreenshot(join(artifactsDir, `${name}-${label}.png`));
      },
      stop,
    };
    await app.waitForVisiblePage();
    return app;
  } catch (error) {
    await stop();
    error.message += `\n--- app output (${logFile}) ---\n${output.slice(-3000)}`;
    throw error;
  }
}

/** Waits until the current page has loaded and its script has made the root element visible. */
export function waitForVisiblePage(session, timeoutMs = 30_000) {
  return waitUntil(
    () =>
      session.execute(
        "return document.readyState !== 'loading' && getComputedStyle(document.documentElement).visibility === 'visible';",
      ),
    { timeoutMs, intervalMs: 100, what: "the page to become visible" },
  );
}

/** Resolves once the page has produced a frame after the current DOM state. */
export function afterNextPaint(session) {
  return session.executeAsync(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
  );
}

/** Makes the window showing the page with this path (for example "/wizard.html") current. */
export function switchToPage(session, path, timeoutMs = 15_000) {
  return waitUntil(
    async () => {
      for (const handle of await session.windowHandles()) {
        await session.switchToWindow(handle);
        const url = new URL(await session.url());
        if (url.pathname === path) return handle;
      }
      return false;
    },
    { timeoutMs, what: `a window showing ${path}` },
  );
}
