// Starts the real app for one scenario and always takes it down again.
//
// Each scenario gets a fresh, empty profile (home, configuration, data, cache and runtime
// folders) and its own session bus and keyring, so nothing one scenario stores, in the
// database or in the credential store, is seen by the next. The display comes from the
// surrounding test session (scripts/with-test-session.sh). WebKitWebDriver starts the app
// itself, with --automation, and the test build writes its pages' console lines to stderr,
// which ends up in test-artifacts/<scenario>.log next to the screenshots.

import { execFile, spawn } from "node:child_process";
import { createWriteStream, existsSync, readFileSync, readdirSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { driverReady, newSession, waitUntil } from "./webdriver.mjs";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const sessionScript = join(repoRoot, "scripts/with-test-session.sh");
const driverBinary = "/usr/bin/WebKitWebDriver";
const execFileAsync = promisify(execFile);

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
    server.listen(0, "127.0.0.1", () => resolveListen(undefined));
  });
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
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

/** The command names of the processes in a process group, read from /proc. */
function processNamesInGroup(groupId) {
  return processesInGroup(groupId).map((process) => process.name);
}

/** The processes of a process group as {pid, name}, read from /proc. */
function processesInGroup(groupId) {
  const names = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // "pid (comm) state ppid pgrp ...": the name may hold spaces and parentheses.
    const nameEnd = stat.lastIndexOf(")");
    const [, , group] = stat.slice(nameEnd + 2).split(" ");
    if (Number(group) === groupId) names.push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, nameEnd) });
  }
  return names;
}

// The app and the WebKit processes it started; the driver, bus and keyring are not among them.
const isAppProcess = (name) => name === "mirvak-desktop" || (name.startsWith("WebKit") && name !== "WebKitWebDriver");

/** This process's environment with the profile's home and XDG folders in place of ours. */
/** @returns {Record<string, string | undefined>} */
function profileEnvironment(profile) {
  return {
    ...process.env,
    HOME: profile.home,
    XDG_CONFIG_HOME: profile.config,
    XDG_DATA_HOME: profile.data,
    XDG_CACHE_HOME: profile.cache,
    XDG_RUNTIME_DIR: profile.runtime,
  };
}

/**
 * Starts WebKitWebDriver in its own session bus and keyring, in the given profile, and opens a
 * WebDriver session that launches the app. The bus address is handed back through a file the
 * wrapper writes before it starts the driver, so a test can reach the same Secret Service the
 * app uses. Nothing here waits for a page.
 */
async function launchDriver({ binary, profile, record }) {
  const port = await freePort();
  const busFile = join(profile.root, `bus-${port}`);
  const env = profileEnvironment(profile);
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.GNOME_KEYRING_CONTROL;

  const recordBus = 'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS" >"$1.partial" && mv "$1.partial" "$1" && shift && exec "$@"';
  const driver = spawn(
    "bash",
    [sessionScript, "--bus-and-keyring", "bash", "-c", recordBus, "record-bus", busFile, driverBinary, `--port=${port}`],
    {
      env,
      detached: true, // its own process group, so stopping reaches the app the driver started
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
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
  let mainWindow;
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
  }

  // Closes the main window as a user would (or, with by "signal", sends the app SIGTERM as a
  // logout or shutdown does) and waits until the app and its WebKit processes have ended on
  // their own, so that they write out what they hold (WebKit keeps the pages' local storage in
  // memory for a moment before it reaches the disk). Then ends the driver.
  async function quit({ by = "window" } = {}) {
    if (stopped) return;
    if (by === "signal") {
      for (const { pid } of processesInGroup(driver.pid).filter(({ name }) => name === "mirvak-desktop")) {
        process.kill(pid, "SIGTERM");
      }
    } else {
      await session.switchToWindow(mainWindow).catch(() => {});
      await session.closeWindow().catch(() => {});
    }
    await waitUntil(() => !processNamesInGroup(driver.pid).some(isAppProcess), {
      timeoutMs: 15_000,
      what: "the app to quit after its main window closed",
    });
    session = null; // nothing left for the driver to end
    await stop();
  }

  try {
    const driverUrl = `http://127.0.0.1:${port}`;
    await waitUntil(
      async () => {
        if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with status ${driver.exitCode}`);
        return driverReady(driverUrl);
      },
      { timeoutMs: 15_000, what: "WebKitWebDriver to answer" },
    );
    const busAddress = (await readFile(busFile, "utf8")).trim();
    session = await newSession(driverUrl, {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
    });
    mainWindow = await session.windowHandle();
    return { session, busAddress, stop, quit };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * Starts the app in a fresh profile and waits until the first page is visible. Returns the
 * session and helpers; stop() must be called, and is safe to call twice. restart() closes the
 * main window, waits for the app to quit, ends its bus and keyring and starts all of them
 * again in the same profile, the way a user quits and logs back in: whatever the app stored
 * on disk, in the database, the pages' local storage or the keyring, is there again, and
 * nothing that lived only in memory is.
 */
export async function startApp({ name = scenarioName(), visibleTimeoutMs = 30_000 } = {}) {
  if (!process.env.DISPLAY) {
    throw new Error("no DISPLAY: run the scenario inside scripts/with-test-session.sh");
  }
  const binary = appBinary();
  await mkdir(artifactsDir, { recursive: true });
  const profile = await makeProfile();
  const logFile = join(artifactsDir, `${name}.log`);
  const logStream = createWriteStream(logFile);
  let output = "";
  const record = (chunk) => {
    output += chunk;
    logStream.write(chunk);
  };

  let current = null;
  let stopped = false;
  async function stop() {
    if (stopped) return;
    stopped = true;
    await current?.stop();
    await new Promise((r) => logStream.end(r));
    // The desktop's document portal may still hold its mount under the runtime folder for a
    // moment after the session bus ended; a leftover temporary folder is no test failure.
    await rm(profile.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }).catch((error) => {
      console.warn(`app fixture: could not remove ${profile.root}: ${error.message}`);
    });
  }

  const withOutput = (error) => {
    error.message += `\n--- app output (${logFile}) ---\n${output.slice(-3000)}`;
    return error;
  };

  const app = {
    get session() {
      return current.session;
    },
    profile,
    logFile,
    /** Everything the driver and the app printed so far, over every start of this scenario. */
    output: () => output,
    waitForOutput: (pattern, timeoutMs = 10_000, { since = 0 } = {}) =>
      waitUntil(
        () => {
          const seen = output.slice(since);
          return typeof pattern === "string" ? seen.includes(pattern) : pattern.test(seen);
        },
        { timeoutMs, what: `output matching ${pattern}` },
      ),
    waitForVisiblePage: (timeoutMs = visibleTimeoutMs) => waitForVisiblePage(current.session, timeoutMs),
    switchToPage: (path, timeoutMs) => switchToPage(current.session, path, timeoutMs),
    /** Saves test-artifacts/<scenario>-<label>.png once the window has painted what the DOM says. */
    screenshot: async (label) => {
      await afterNextPaint(current.session);
      return current.session.saveScreenshot(join(artifactsDir, `${name}-${label}.png`));
    },
    /**
     * Runs a command in the app's session bus (so it sees the app's Secret Service) and
     * profile; resolves with its standard output, rejects when it fails.
     */
    runInAppSession: async (command, args = []) => {
      const { stdout } = await execFileAsync(command, args, {
        env: { ...profileEnvironment(profile), DBUS_SESSION_BUS_ADDRESS: current.busAddress },
        timeout: 15_000,
      });
      return stdout;
    },
    /**
     * Quits the app as a user would (closing its window, or by "signal": SIGTERM as at logout),
     * ends its bus and keyring, starts all again in the same profile.
     */
    restart: async ({ by = "window" } = {}) => {
      const previous = current;
      current = null;
      try {
        await previous.quit({ by });
      } finally {
        await previous.stop();
      }
      try {
        current = await launchDriver({ binary, profile, record });
        await app.waitForVisiblePage();
      } catch (error) {
        throw withOutput(error);
      }
    },
    stop,
  };

  try {
    current = await launchDriver({ binary, profile, record });
    await app.waitForVisiblePage();
    return app;
  } catch (error) {
    await stop();
    throw withOutput(error);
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
// Opens one of the dashboard's views (main, raid, stream, settings) with its navigation button,
// as a user would, and waits until that view is the one shown.
export async function showView(session, view, timeoutMs = 5_000) {
  await (await session.findElement(`#dashboard-nav .nav-button[data-view="${view}"]`)).click();
  await waitUntil(() => session.execute(`return document.getElementById(arguments[0]).classList.contains("active");`, `view-${view}`), {
    timeoutMs,
    what: `the ${view} view`,
  });
}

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
