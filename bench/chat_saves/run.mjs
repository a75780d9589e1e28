// Chat-save benchmark: how many chat messages per second the dashboard can store, and what one
// save costs, through the real page bridge in the real web view into the real database file.
// Each save is what the chat dock does for every incoming message: one insert with the
// chat_messages columns, then the trim of the channel to its newest 200 rows, two commands
// awaited one after the other. The saves run back to back from page script; the page times each
// with performance.now().
//
//   scripts/bench.sh                                   (after the start-up benchmark)
//   scripts/with-test-session.sh node bench/chat_saves/run.mjs [--saves N] [--warmup N]
//
// It prints figures and never judges them: the exit status is 0 whenever the saves ran and the
// channel ended with its newest 200 rows, whatever the times.

import { parseArgs } from "node:util";
import { startApp } from "../../tests/e2e/lib/app-fixture.mjs";
import { waitUntil } from "../../tests/e2e/lib/webdriver.mjs";

const { values: options } = parseArgs({
  options: {
    saves: { type: "string", default: "2000" },
    warmup: { type: "string", default: "50" },
    "timeout-ms": { type: "string", default: "300000" },
  },
});
const saves = Number(options.saves);
const warmup = Number(options.warmup);
const timeoutMs = Number(options["timeout-ms"]);
const KEPT_PER_CHANNEL = 200;

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}

if (!process.env.DISPLAY) fail("no DISPLAY: run it through scripts/bench.sh");
if (!(saves >= 1) || !(warmup >= 0)) fail("--saves must be at least 1 and --warmup at least 0");

// Runs inside the dashboard page. Starts the saves and returns at once; the outcome lands in
// window.__mirvakChatSaveBench, which the driver polls, so no WebDriver script timeout limits
// how long the run may take.
const startSavesInPage = `
  const [saves, warmup, kept] = arguments;
  const host = window.__MIRVAK_HOST__;
  const db = "sqlite:mirvak_local.db";
  const channel = "bench-channel-" + crypto.randomUUID();
  const insert = "INSERT INTO chat_messages (broadcaster_id, message_id, chatter_id, chatter_name, text, fragments, color, " +
    "is_sub, is_vip, is_broadcaster, is_moderator, status_note, risk_hint, created_at) " +
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)";
  const trim = "DELETE FROM chat_messages WHERE broadcaster_id = ? AND id NOT IN " +
    "(SELECT id FROM chat_messages WHERE broadcaster_id = ? ORDER BY id DESC LIMIT " + kept + ")";
  const state = (window.__mirvakChatSaveBench = { done: false });

  async function saveOne(n) {
    const chatter = n % 37;
    const text = "message " + n + " from viewer " + chatter + " Kappa";
    await host.invoke("sql.execute", { db, query: insert, values: [
      channel, crypto.randomUUID(), "10" + chatter, "viewer_" + chatter, text,
      JSON.stringify([{ type: "text", text }]), "#1E90FF",
      chatter % 5 === 0 ? 1 : 0, chatter % 11 === 0 ? 1 : 0, 0, chatter === 0 ? 1 : 0, "", "",
    ] });
    await host.invoke("sql.execute", { db, query: trim, values: [channel, channel] });
  }

  (async () => {
    await host.invoke("sql.load", { db });
    for (let n = 0; n < warmup; n++) await saveOne(-1 - n);
    const latencies = [];
    const started = performance.now();
    for (let n = 0; n < saves; n++) {
      const before = performance.now();
      await saveOne(n);
      latencies.push(performance.now() - before);
    }
    const totalMs = performance.now() - started;
    const [{ count }] = await host.invoke("sql.select", {
      db, query: "SELECT COUNT(*) AS count FROM chat_messages WHERE broadcaster_id = ?", values: [channel],
    });
    await host.invoke("sql.execute", { db, query: "DELETE FROM chat_messages WHERE broadcaster_id = ?", values: [channel] });
    Object.assign(state, { done: true, latencies, totalMs, count });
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
  await app.session.execute(startSavesInPage, saves, warmup, KEPT_PER_CHANNEL);
  outcome = await waitUntil(
    () => app.session.execute("return window.__mirvakChatSaveBench && window.__mirvakChatSaveBench.done ? window.__mirvakChatSaveBench : null;"),
    { timeoutMs, intervalMs: 500, what: `${saves} chat saves to finish` },
  );
} catch (error) {
  await app.stop();
  fail(error.message);
}
await app.stop();

if (outcome.error) fail(`a save failed in the page: ${outcome.error}`);
const expectedRows = Math.min(KEPT_PER_CHANNEL, saves + warmup);
if (outcome.count !== expectedRows) fail(`the channel kept ${outcome.count} rows, not ${expectedRows}: the trim is broken`);

const sorted = [...outcome.latencies].sort((a, b) => a - b);
const ms = (value) => value.toFixed(2);
console.log(`chat saves: ${saves} saves after ${warmup} warm-up, each an insert and a trim to ${KEPT_PER_CHANNEL} rows, one after the other`);
console.log(`  sustained      ${(saves / (outcome.totalMs / 1000)).toFixed(0)} messages/s (${(outcome.totalMs / 1000).toFixed(2)} s in all)`);
console.log(`  one save       p50 ${ms(percentile(sorted, 50))} ms   p99 ${ms(percentile(sorted, 99))} ms   max ${ms(sorted[sorted.length - 1])} ms`);
// WebKit coarsens performance.now() for pages that are not cross-origin isolated; say so when
// the single-save figures are whole steps of its clock rather than finer measurements.
const steps = sorted.slice(1).map((value, i) => value - sorted[i]).filter((step) => step > 1e-6);
const tick = steps.length ? Math.min(...steps) : 0;
if (tick >= 0.5) console.log(`  (the page's clock moves in steps of about ${tick.toFixed(1)} ms, so single-save times are rounded to it)`);
