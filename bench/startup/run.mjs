// Start-up benchmark: how long the app takes from exec until its dashboard is shown and drawn,
// and how much memory it and its WebKit processes hold once it is, next to a minimal WebKitGTK
// program that shows one blank page (bench/startup/minimal_webview.cpp), run once as it is and
// once with its web process sandboxed like the app's. A fourth program is that minimal one,
// sandboxed, showing the built dashboard page without its scripts: what WebKit alone spends on
// drawing the dashboard's first screen, which no change to our code can take away. All run in
// the same session, alternately, so a machine that speeds up or slows down during the run
// affects them alike.
//
//   scripts/bench.sh [--runs N]
//   scripts/with-test-session.sh node bench/startup/run.mjs [--runs N] [--app PATH] [--minimal PATH]
//                                                             [--pages FOLDER]
//
// The app is started with MIRVAK_STARTUP_TRACE, so its host and its dashboard print the moment
// each start-up phase is reached ("[startup] <phase> <wall-clock ms>"); below the totals comes
// the median of each phase, counted from exec, to show where the time goes.
//
// It prints figures and never judges them: the exit status is 0 whenever every run was
// measured, whatever the times.

import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    warmup: { type: "string", default: "1" },
    app: { type: "string", default: process.env.MIRVAK_BINARY || join(repoRoot, "build-test/host/mirvak-desktop") },
    minimal: { type: "string", default: join(repoRoot, "build-test/bench/minimal_webview") },
    // The built pages the app embeds; the dashboard markup program serves a copy of them.
    pages: { type: "string" },
    "settle-ms": { type: "string", default: "1000" },
    "timeout-ms": { type: "string", default: "60000" },
  },
});
const runs = Number(options.runs);
const warmupRuns = Number(options.warmup);
const settleMs = Number(options["settle-ms"]);
const timeoutMs = Number(options["timeout-ms"]);

// What each program prints once its page has been drawn after it was made visible. Test builds
// of the app copy page console lines to the terminal; the dashboard's trace prints "painted"
// after the first frame that follows its reveal, and the minimal web view does the same.
const pagesFolder = options.pages ?? join(dirname(dirname(resolve(options.app))), "pages-dist");
const dashboardMarkup = dashboardWithoutScripts(pagesFolder);

const programs = [
  { name: "app", binary: options.app, visibleLine: /\[startup\] painted /, env: { MIRVAK_STARTUP_TRACE: "1" } },
  { name: "minimal web view", binary: options.minimal, visibleLine: /CONSOLE \w+ painted\s*$/m, env: { MIRVAK_STARTUP_TRACE: "1" } },
  // The same baseline with its web process in the sandbox the app uses: the share of the gap
  // that is the sandbox's, not the app's own.
  {
    name: "minimal, sandboxed",
    binary: options.minimal,
    visibleLine: /CONSOLE \w+ painted\s*$/m,
    env: { MIRVAK_STARTUP_TRACE: "1", MIRVAK_BENCH_SANDBOX: "1" },
  },
  {
    name: "dashboard markup",
    binary: options.minimal,
    visibleLine: /CONSOLE \w+ painted\s*$/m,
    env: { MIRVAK_STARTUP_TRACE: "1", MIRVAK_BENCH_SANDBOX: "1", MIRVAK_BENCH_PAGES: dashboardMarkup },
  },
];

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}

/**
 * A copy of the built pages whose dashboard has no module script: the markup, its style sheet
 * and the inline colour-scheme script stay, and the page is shown and its first frame reported
 * on load, the way the minimal web view's blank page is.
 */
function dashboardWithoutScripts(builtPages) {
  const page = join(builtPages, "index.html");
  if (!existsSync(page)) fail(`no built dashboard at ${page}: build with scripts/test.sh first, or give --pages`);
  const html = readFileSync(page, "utf8");
  const moduleScript = /<script type="module"[^>]*><\/script>/;
  if (!moduleScript.test(html)) fail(`${page} has no module script to take out`);
  const reveal = `<script>
  addEventListener("load", () => {
    document.body.style.removeProperty("display");
    document.documentElement.style.visibility = "visible";
    console.info("visible");
    requestAnimationFrame(() => setTimeout(() => console.info("painted")));
  });
</script>`;
  const folder = mkdtempSync(join(tmpdir(), "mirvak-bench-pages-"));
  cpSync(builtPages, folder, { recursive: true });
  writeFileSync(join(folder, "index.html"), html.replace(moduleScript, reveal));
  process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

if (!process.env.DISPLAY) fail("no DISPLAY: run it through scripts/bench.sh");
if (!(runs >= 1) || !(warmupRuns >= 0)) fail("--runs must be at least 1 and --warmup at least 0");
for (const { name, binary } of programs) {
  if (!existsSync(binary)) fail(`no ${name} at ${binary}: build with scripts/test.sh first`);
}

/**
 * A profile folder set: home and XDG folders, empty unless seeded from a template. A template
 * carries over its stored state and its caches (WebKit's, and the compiled shaders of the GL
 * driver), as a returning user's home has them; sockets and runtime files do not.
 */
function makeProfile(template) {
  const root = mkdtempSync(join(tmpdir(), "mirvak-bench-"));
  try {
    for (const folder of template ? ["home", "config", "data", "cache"] : []) {
      cpSync(join(template, folder), join(root, folder), {
        recursive: true,
        filter: (source) => {
          const kind = lstatSync(source);
          return kind.isDirectory() || kind.isFile();
        },
      });
    }
  } catch (error) {
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const env = {
    HOME: join(root, "home"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  return { root, env };
}

/** Parent pid of every process, from /proc/<pid>/stat (the field after the command name). */
function parentMap() {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const afterName = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(afterName[1]));
    } catch {
      // The process ended while we looked.
    }
  }
  return parents;
}

function descendantsAndSelf(pid) {
  const parents = parentMap();
  const found = [pid];
  for (let i = 0; i < found.length; i++) {
    for (const [child, parent] of parents) if (parent === found[i]) found.push(child);
  }
  return found;
}

/** Proportional set size, in KiB, of a process tree: shared pages are split among sharers. */
function totalPssKiB(pid) {
  let total = 0;
  for (const member of descendantsAndSelf(pid)) {
    try {
      const rollup = readFileSync(`/proc/${member}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone, or a zombie without memory.
    }
  }
  return total;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function stopGroup(child) {
  const exited = new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const gone = await Promise.race([exited.then(() => true), sleep(5_000).then(() => false)]);
  if (!gone) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
    await exited;
  }
  // The WebKit processes notice their parent is gone on their own; give them a moment so the
  // next run does not share the machine with them.
  await sleep(300);
}

// Wall-clock milliseconds, the clock the traced processes print.
const wallClockMs = () => performance.timeOrigin + performance.now();

/** The first time each traced phase was reached, in ms after `startedAt` (wall clock). */
function tracedPhases(output, startedAt) {
  const phases = new Map();
  for (const match of output.matchAll(/\[startup\] (.+?) (\d+(?:\.\d+)?)\s*$/gm)) {
    if (!phases.has(match[1])) phases.set(match[1], Number(match[2]) - startedAt);
  }
  return phases;
}

/** One start: exec to the visible line, then the PSS of the whole tree a little later. */
async function measureOnce(program, profileTemplate) {
  const profile = makeProfile(profileTemplate);
  let output = "";
  const started = performance.now();
  const startedAt = wallClockMs();
  const child = spawn(program.binary, [], {
    env: { ...process.env, ...profile.env, ...program.env },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  try {
    const visibleAt = await new Promise((resolveVisible, rejectVisible) => {
      const timer = setTimeout(() => rejectVisible(new Error(`not visible within ${timeoutMs} ms`)), timeoutMs);
      const onData = (chunk) => {
        output += chunk;
        if (program.visibleLine.test(output)) {
          clearTimeout(timer);
          resolveVisible(performance.now());
        }
      };
      child.stdout.setEncoding("utf8").on("data", onData);
      child.stderr.setEncoding("utf8").on("data", onData);
      child.once("exit", (code, signal) => {
        clearTimeout(timer);
        rejectVisible(new Error(`exited (${signal ?? code}) before it was visible`));
      });
    });
    await sleep(settleMs);
    return { ms: visibleAt - started, pssKiB: totalPssKiB(child.pid), phases: tracedPhases(output, startedAt) };
  } catch (error) {
    throw new Error(`${program.name}: ${error.message}\n${output.slice(-2000)}`);
  } finally {
    await stopGroup(child);
    rmSync(profile.root, { recursive: true, force: true });
  }
}

/** Starts a program on a profile once and stops it a little after it was drawn. */
async function startAndStop(program, profile) {
  const child = spawn(program.binary, [], {
    env: { ...process.env, ...profile.env, ...program.env },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.setEncoding("utf8").on("data", (c) => (output += c));
  child.stderr.setEncoding("utf8").on("data", (c) => (output += c));
  const deadline = Date.now() + timeoutMs;
  while (!program.visibleLine.test(output) && Date.now() < deadline && child.exitCode === null) await sleep(50);
  await sleep(settleMs);
  await stopGroup(child);
}

/**
 * The profile every measured start copies: that of a user who has run the program before, so
 * no run pays for filling caches a returning user already has. For the app, a first start opens
 * the setup wizard beside the dashboard, which a returning user does not get: a client ID (not
 * a secret) is stored in the database that start created, and one more start warms the caches
 * for the dashboard alone. The minimal web view is started once on its own profile.
 */
async function returningUserProfile(program) {
  const profile = makeProfile();
  await startAndStop(program, profile);
  if (program !== programs[0]) return { template: profile.root, note: "started once before" };
  const database = join(profile.env.XDG_CONFIG_HOME, "com.mirvak.local", "mirvak_local.db");
  try {
    execFileSync(
      "sqlite3",
      [
        database,
        "INSERT INTO settings (key, value) VALUES ('twitch_client_id', 'benchmark-client') ON CONFLICT(key) DO UPDATE SET value = excluded.value;",
      ],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
  } catch (error) {
    rmSync(profile.root, { recursive: true, force: true });
    return {
      template: undefined,
      note: `first start (could not prepare a returning profile: ${String(error.stderr ?? error.message).trim()})`,
    };
  }
  await startAndStop(program, profile);
  return { template: profile.root, note: "returning user: client ID stored, no token (dashboard only)" };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const appProfile = await returningUserProfile(programs[0]);
const minimalProfile = await returningUserProfile(programs[1]);
const note = appProfile.note;
// The baselines run the same program, so they share its profile.
const templates = {
  app: appProfile.template,
  "minimal web view": minimalProfile.template,
  "minimal, sandboxed": minimalProfile.template,
  "dashboard markup": minimalProfile.template,
};
const results = Object.fromEntries(programs.map((p) => [p.name, { ms: [], pssKiB: [], phases: [] }]));
let failure;
try {
  for (let round = 0; round < warmupRuns + runs; round++) {
    for (const program of programs) {
      const measured = await measureOnce(program, templates[program.name]);
      if (round < warmupRuns) continue;
      results[program.name].ms.push(measured.ms);
      results[program.name].pssKiB.push(measured.pssKiB);
      results[program.name].phases.push(measured.phases);
    }
  }
} catch (error) {
  failure = error;
} finally {
  for (const template of new Set(Object.values(templates))) if (template) rmSync(template, { recursive: true, force: true });
}
if (failure) fail(failure.message);

const pad = (text, width) => String(text).padEnd(width);
const padLeft = (text, width) => String(text).padStart(width);
const mib = (kib) => (kib / 1024).toFixed(1);
console.log(`start-up: ${runs} runs each after ${warmupRuns} warm-up, alternating, caches warm; app profile: ${note}`);
console.log(`${pad("", 18)}${padLeft("exec to drawn (ms)", 30)}${padLeft(`total PSS ${settleMs} ms after (MiB)`, 38)}`);
console.log(`${pad("", 18)}${padLeft("median [min - max]", 30)}${padLeft("median [min - max]", 38)}`);
for (const program of programs) {
  const { ms, pssKiB } = results[program.name];
  const time = `${median(ms).toFixed(0)} [${Math.min(...ms).toFixed(0)} - ${Math.max(...ms).toFixed(0)}]`;
  const memory = `${mib(median(pssKiB))} [${mib(Math.min(...pssKiB))} - ${mib(Math.max(...pssKiB))}]`;
  console.log(`${pad(program.name, 18)}${padLeft(time, 30)}${padLeft(memory, 38)}`);
}
const app = results.app;
const minimal = results["minimal web view"];
const sandboxed = results["minimal, sandboxed"];
const markup = results["dashboard markup"];
console.log(
  `${pad("app / minimal", 18)}${padLeft(`x${(median(app.ms) / median(minimal.ms)).toFixed(2)}`, 30)}` +
    `${padLeft(`x${(median(app.pssKiB) / median(minimal.pssKiB)).toFixed(2)}`, 38)}`,
);

// Each round's two starts ran back to back, so the ratio within a round is the least touched
// by a machine whose speed drifts; their median is the figure to compare builds by.
function printPairedRatios(label, baseline, subject = app) {
  const ratios = subject.ms.map((ms, round) => ms / baseline.ms[round]);
  const spread = `[${Math.min(...ratios).toFixed(2)} - ${Math.max(...ratios).toFixed(2)}]`;
  console.log(`${pad(label, 18)}${padLeft(`x${median(ratios).toFixed(2)} ${spread}`, 30)}`);
}
printPairedRatios("paired ratios", minimal);
printPairedRatios("  vs sandboxed", sandboxed);
printPairedRatios("  vs markup", markup);
// The share of the ratio above that is WebKit's, drawing our first screen in its sandbox.
printPairedRatios("markup / minimal", minimal, markup);

// Where the time goes: each traced phase's median time after exec, in the order the app
// reaches them, with the step from the phase before, beside the minimal web view's where it has
// the same phase. A phase missing from some runs shows how many had it.
function phaseMedians(phaseList) {
  const times = new Map();
  for (const phases of phaseList) {
    for (const [phase, ms] of phases) times.set(phase, [...(times.get(phase) ?? []), ms]);
  }
  return new Map([...times].map(([phase, list]) => [phase, { at: median(list), runs: list.length }]));
}
const appPhases = phaseMedians(app.phases);
const minimalPhases = phaseMedians(minimal.phases);
const sandboxedPhases = phaseMedians(sandboxed.phases);
const markupPhases = phaseMedians(markup.phases);
if (appPhases.size > 0) {
  const ordered = [...appPhases].sort((a, b) => a[1].at - b[1].at);
  console.log("");
  console.log(
    `start-up phases, median ms after exec${padLeft("app", 12)}${padLeft("step", 8)}${padLeft("minimal", 10)}${padLeft("sandboxed", 11)}${padLeft("markup", 9)}`,
  );
  let previous = 0;
  for (const [phase, { at, runs: seen }] of ordered) {
    const partial = seen === app.phases.length ? "" : `  (${seen} of ${app.phases.length} runs)`;
    const beside = minimalPhases.get(phase);
    const besideSandboxed = sandboxedPhases.get(phase);
    const besideMarkup = markupPhases.get(phase);
    console.log(
      `  ${pad(phase, 36)}${padLeft(at.toFixed(0), 12)}${padLeft(`+${(at - previous).toFixed(0)}`, 8)}` +
        `${padLeft(beside ? beside.at.toFixed(0) : "", 10)}${padLeft(besideSandboxed ? besideSandboxed.at.toFixed(0) : "", 11)}` +
        `${padLeft(besideMarkup ? besideMarkup.at.toFixed(0) : "", 9)}${partial}`,
    );
    previous = at;
  }
  console.log(
    `  ${pad("visible line read by the bench", 36)}${padLeft(median(app.ms).toFixed(0), 12)}${padLeft("", 8)}` +
      `${padLeft(median(minimal.ms).toFixed(0), 10)}${padLeft(median(sandboxed.ms).toFixed(0), 11)}` +
      `${padLeft(median(markup.ms).toFixed(0), 9)}`,
  );
}
