// Chat-save benchmark: how many chat messages per second the dashboard can store, and what one
// save costs, through the real page bridge in the real web view into the real database file.
// A save is what the chat store does for an incoming message: one insert with the chat_messages
// columns and the trim of the channel to its newest 200 rows. It is measured four ways, each on
// a fresh channel, the page timing every round trip with performance.now():
//
//   two commands   the insert and the trim as two sql.execute calls, one after the other
//   one batch      the insert and the trim as one sql.batch (one round trip, one transaction)
//   bursts of N    N messages that arrived together written as one sql.batch: N inserts and
//                  one trim; the latency of a save is that of its burst
//
//   scripts/bench.sh                                   (after the start-up benchmark)
//   scripts/with-test-session.sh node bench/chat_saves/run.mjs [--saves N] [--warmup N] [--bursts 20,100]
//
// It prints figures and never judges them: the exit status is 0 whenever the saves ran and every
// channel ended with its newest 200 rows, whatever the times.

import { parseArgs } from "node:util";
import { startApp } from "../../tests/e2e/lib/app-fixture.mjs";
import { waitUntil } from "../../tests/e2e/lib/webdriver.mjs";

const { values: options } = parseArgs({
  options: {
    saves: { type: "string", default: "2000" },
    warmup: { type: "string", default: "50" },
    bursts: { type: "string", default: "20,100" },
    "timeout-ms": { type: "string", default: "300000" },
  },
});
const saves = Number(options.saves);
const warmup = Number(options.warmup);
const timeoutMs = Number(options["timeout-ms"]);
const burstSizes = options.bursts.split(",").map(Number);
const KEPT_PER_CHANNEL = 200;

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}

if (!process.env.DISPLAY) fail("no DISPLAY: run it through scripts/bench.sh");
if (!(saves >= 1) || !(warmup >= 0)) fail("--saves must be at least 1 and --warmup at least 0");
if (!burstSizes.every((size) => Number.isInteger(size) && size >= 1)) fail("--bursts takes whole numbers, like 20,100");

// Runs inside the dashboard page. Starts the saves and returns at once; the outcome lands in
// window.__mirvakChatSaveBench, which the driver polls, so no WebDriver script timeout limits
// how long the run may take.
const startSavesInPage = `
  const [saves, warmup, kept, burstSizes] = arguments;
  const host = window.__MIRVAK_HOST__;
  const db = "sqlite:mirvak_local.db";
  const insert = "INSERT INTO chat_messages (broadcaster_id, message_id, chatter_id, chatter_name, text, fragments, color, " +
    "is_sub, is_vip, is_broadcaster, is_moderator, status_note, risk_hint, created_at) " +
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)";
  const trim = "DELETE FROM chat_messages WHERE broadcaster_id = ? AND id NOT IN " +
    "(SELECT id FROM chat_messages WHERE broadcaster_id = ? ORDER BY id DESC LIMIT " + kept + ")";
  const state = (window.__mirvakChatSaveBench = { done: false });

  function insertOf(channel, n) {
    const chatter = ((n % 37) + 37) % 37;
    const text = "message " + n + " from viewer " + chatter + " Kappa";
    return { query: insert, values: [
      channel, crypto.randomUUID(), "10" + chatter, "viewer_" + chatter, text,
      JSON.stringify([{ type: "text", text }]), "#1E90FF",
      chatter % 5 === 0 ? 1 : 0, chatter % 11 === 0 ? 1 : 0, 0, chatter === 0 ? 1 : 0, "", "",
    ] };
  }
  const trimOf = (channel) => ({ query: trim, values: [channel, channel] });

  // Each way writes messages first..first+size-1 in one step.
  const ways = [
    { name: "two commands", size: 1, async step(channel, first) {
      const one = insertOf(channel, first);
      await host.invoke("sql.execute", { db, ...one });
      await host.invoke("sql.execute", { db, ...trimOf(channel) });
    } },
    { name: "one batch", size: 1, step: (channel, first) =>
      host.invoke("sql.batch", { db, statements: [insertOf(channel, first), trimOf(channel)] }) },
    ...burstSizes.map((size) => ({ name: "bursts of " + size, size, step(channel, first) {
      const statements = [];
      for (let n = first; n < first + size; n++) statements.push(insertOf(channel, n));
      statements.push(trimOf(channel));
      return host.invoke("sql.batch", { db, statements });
    } })),
  ];

  async function measure(way) {
    const channel = "bench-channel-" + crypto.randomUUID();
    let warmed = 0;
    for (; warmed < warmup; warmed += way.size) await way.step(channel, -1 - warmed - way.size);
    // At least 200 round trips each way, so the p99 is a measured one and not simply the max.
    const steps = Math.max(200, Math.ceil(saves / way.size));
    const latencies = [];
    const started = performance.now();
    for (let i = 0; i < steps; i++) {
      const before = performance.now();
      await way.step(channel, i * way.size);
      latencies.push(performance.now() - before);
    }
    const totalMs = performance.now() - started;
    const [{ count }] = await host.invoke("sql.select", {
      db, query: "SELECT COUNT(*) AS count FROM chat_messages WHERE broadcaster_id = ?", values: [channel],
    });
    await host.invoke("sql.execute", { db, query: "DELETE FROM chat_messages WHERE broadcaster_id = ?", values: [channel] });
    return { name: way.name, messages: steps * way.size, warmed, latencies, totalMs, count };
  }

  (async () => {
    await host.invoke("sql.load", { db });
    const results = [];
    for (const way of ways) results.push(await measure(way));
    Object.assign(state, { done: true, results });
  })().catch((error) => Object.assign(state, { done: true, error: String(error && error.message) }));
  return true;
`;

/** Nearest-rank percentile of sorted values. */
function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

const app = await startApp({ name: "bench-chat-saves" });
let outcome;
try {
  await app.waitForOutput("[Database] SQLite initialized successfully.", 15_000);
  await app.session.execute(startSavesInPage, saves, warmup, KEPT_PER_CHANNEL, burstSizes);
  outcome = await waitUntil(
    () => app.session.execute("return window.__mirvakChatSaveBench && window.__mirvakChatSaveBench.done ? window.__mirvakChatSaveBench : null;"),
    { timeoutMs, intervalMs: 500, what: `the chat saves to finish` },
  );
} catch (error) {
  await app.stop();
  fail(error.message);
}
await app.stop();

if (outcome.error) fail(`a save failed in the page: ${outcome.error}`);
for (const result of outcome.results) {
  const expected = Math.min(KEPT_PER_CHANNEL, result.messages + result.warmed);
  if (result.count !== expected) fail(`${result.name}: the channel kept ${result.count} rows, not ${expected}: the trim is broken`);
}

const ms = (value) => value.toFixed(2).padStart(7);
const rates = new Map();
console.log(`chat saves: at least ${saves} messages and 200 round trips each way after ${warmup} warm-up, each channel trimmed to its newest ${KEPT_PER_CHANNEL} rows`);
console.log(`  ${"way".padEnd(16)} ${"messages/s".padStart(10)}   latency of one save (its round trip)`);
let tick = 0;
for (const result of outcome.results) {
  const sorted = [...result.latencies].sort((a, b) => a - b);
  const rate = result.messages / (result.totalMs / 1000);
  rates.set(result.name, rate);
  console.log(`  ${result.name.padEnd(16)} ${rate.toFixed(0).padStart(10)}   (${result.messages} messages)   p50 ${ms(percentile(sorted, 50))} ms   p99 ${ms(percentile(sorted, 99))} ms   max ${ms(sorted[sorted.length - 1])} ms`);
  const steps = sorted.slice(1).map((value, i) => value - sorted[i]).filter((step) => step > 1e-6);
  if (steps.length) tick = Math.max(tick, Math.min(...steps));
}
const baseline = rates.get("two commands");
const ratios = [...rates].filter(([name]) => name !== "two commands").map(([name, rate]) => `${name} ${(rate / baseline).toFixed(1)}x`);
console.log(`  against two commands: ${ratios.join(", ")}`);
// WebKit coarsens performance.now() for pages that are not cross-origin isolated; say so when
// the single-save figures are whole steps of its clock rather than finer measurements.
if (tick >= 0.5) console.log(`  (the page's clock moves in steps of about ${tick.toFixed(1)} ms, so single-save times are rounded to it)`);
