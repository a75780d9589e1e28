// Chat dock benchmark: how much live chat the dashboard keeps up with. The fake EventSub pushes
// channel.chat.message notifications into the real window at rising rates; the page saves,
// renders and forwards them as it does for Twitch. A listener on the chat feed inside the page
// notes when each message was shown (the dock forwards a row right after putting it into the
// list), against the send time carried in the message text.
//
//   scripts/with-test-session.sh node bench/chat_dock/run.mjs [--rates 250,500,1000,2000,4000]
//       [--seconds 6] [--memory-messages 100000] [--memory-rate 1000]
//
// Printed: per rate the messages sent and shown, the backlog at the end of sending and 2 s
// later, and p50/p99/max from send to shown; the highest rate whose backlog did not grow; how
// late a bridge call due every 100 ms starts and is answered during a burst of --burst messages
// sent at once and at --sustained rates (the page's responsiveness while chat pours in: every
// button press is such a call); the proportional set size (PSS) of the app and its web
// processes after 1 000 and after --memory-messages messages. It never judges the figures: the
// exit status is 0 whenever the run completed.

import { readFile, readdir } from "node:fs/promises";
import { parseArgs } from "node:util";
import { startConnectedApp, startFakeTwitchForApp } from "../../tests/e2e/lib/connectedProfile.mjs";
import { waitUntil } from "../../tests/e2e/lib/webdriver.mjs";

const { values: options } = parseArgs({
  options: {
    rates: { type: "string", default: "250,500,1000,2000,4000" },
    seconds: { type: "string", default: "6" },
    "memory-messages": { type: "string", default: "100000" },
    "memory-rate": { type: "string", default: "1000" },
    burst: { type: "string", default: "2000" },
    sustained: { type: "string", default: "1000,2000" },
  },
});
const rates = options.rates.split(",").map(Number);
const seconds = Number(options.seconds);
const memoryMessages = Number(options["memory-messages"]);
const memoryRate = Number(options["memory-rate"]);
const burstSize = Number(options.burst);
const sustainedRates = options.sustained.split(",").filter(Boolean).map(Number);
const CHATTERS = 60;
const TICK_MS = 10;

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}
if (!process.env.DISPLAY) fail("no DISPLAY: run it through scripts/with-test-session.sh");

// In the page: every row the dock forwards is counted, and its delay from the send time in its
// text ("t=<epoch ms>") kept. Date.now() on both sides: one machine, one clock.
const installProbe = `
  const probe = (window.__mirvakDockBench = { shown: 0, delays: [] });
  const feed = new BroadcastChannel("mirvak_chat_feed");
  feed.onmessage = (event) => {
    const message = event.data;
    if (!message || message.type !== "message") return;
    const sentAt = Number(/t=(\\d+)/.exec(message.row.text)?.[1]);
    probe.shown++;
    if (sentAt) probe.delays.push(Date.now() - sentAt);
  };`;
const readProbe = (session, reset) =>
  session.execute(
    `const probe = window.__mirvakDockBench;
     const answer = { shown: probe.shown, delays: probe.delays };
     if (arguments[0]) probe.delays = [];
     return answer;`,
    reset,
  );

// In the page: a bridge call (the host's app information, the cheapest command) due every
// 100 ms. For each, how late it started (the page's event loop was busy) and how late its
// answer came (the bridge and the host were busy too), from the time it was due.
const startCallProbe = `
  const calls = (window.__mirvakCallBench = { started: [], answered: [], stop: false });
  const host = window.__MIRVAK_HOST__;
  let due = performance.now() + 100;
  const tick = () => {
    if (calls.stop) return;
    const dueAt = due;
    calls.started.push(performance.now() - dueAt);
    host.invoke("app.info", {}).then(() => calls.answered.push(performance.now() - dueAt));
    due += 100;
    setTimeout(tick, Math.max(0, due - performance.now()));
  };
  setTimeout(tick, 100);`;
const stopCallProbe = (session) =>
  session.execute(
    `const calls = window.__mirvakCallBench;
     calls.stop = true;
     return { started: calls.started, answered: calls.answered };`,
  );

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Every process of the app's profile (the app and the web and network processes it starts).
async function profilePss(profileConfig) {
  let total = 0;
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, "latin1");
      if (!environ.split("\0").includes(`XDG_CONFIG_HOME=${profileConfig}`)) continue;
      const comm = (await readFile(`/proc/${entry}/comm`, "utf8")).trim();
      if (!/mirvak|WebKit/.test(comm)) continue;
      const rollup = await readFile(`/proc/${entry}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // The process ended or is not ours to read.
    }
  }
  return total;
}

const twitch = await startFakeTwitchForApp({
  world(world) {
    world.options.echoSentMessages = false;
    world.options.keepaliveSeconds = 30;
  },
});
for (let n = 0; n < CHATTERS; n++) twitch.addUser({ id: String(7000 + n), login: `bench_viewer_${n}`, created_at: "2020-01-01T00:00:00Z" });
const app = await startConnectedApp(twitch, { name: "bench-chat-dock" });
let sent = 0;

function sendBatch(count) {
  for (let i = 0; i < count; i++) {
    sent++;
    const chatterId = String(7000 + (sent % CHATTERS));
    twitch.eventSub.sendNotification(
      "channel.chat.message",
      twitch.events.chatMessage({ chatterId, text: `bench message ${sent} t=${Date.now()} Kappa`, messageId: `bench-${sent}` }),
    );
  }
}

// Sends at the rate for the time given, in ticks of TICK_MS, counting fractions forward.
async function sendAt(rate, durationMs) {
  const started = Date.now();
  let due = 0;
  while (Date.now() - started < durationMs) {
    const elapsed = Date.now() - started;
    const target = Math.floor((rate * elapsed) / 1000);
    if (target > due) {
      sendBatch(target - due);
      due = target;
    }
    await new Promise((resolve) => setTimeout(resolve, TICK_MS));
  }
}

try {
  await twitch.waitFor(() => twitch.world.eventSubSubscriptions.filter((entry) => entry.status === "enabled").length >= 11 || null, {
    timeoutMs: 30_000,
    what: "the dock's subscriptions",
  });
  const session = app.session;
  await session.execute(installProbe);

  console.log("chat dock: rate (msg/s) | sent | shown | backlog at end | backlog 2 s later | p50 ms | p99 ms | max ms");
  let sustained = 0;
  for (const rate of rates) {
    await readProbe(session, true);
    const sentBefore = sent;
    const shownBefore = (await readProbe(session, false)).shown;
    await sendAt(rate, seconds * 1000);
    const atEnd = await readProbe(session, false);
    const backlogAtEnd = sent - atEnd.shown;
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const later = await readProbe(session, true);
    const backlogLater = sent - later.shown;
    const delays = later.delays.sort((a, b) => a - b);
    const p99 = percentile(delays, 99);
    console.log(
      `  ${String(rate).padStart(6)} | ${String(sent - sentBefore).padStart(6)} | ${String(later.shown - shownBefore).padStart(6)} | ` +
        `${String(backlogAtEnd).padStart(6)} | ${String(backlogLater).padStart(6)} | ${percentile(delays, 50)} | ${p99} | ${delays.at(-1)}`,
    );
    // Kept up: at the end of sending less than half a second of chat was waiting, and it drained.
    const keptUp = backlogAtEnd <= rate / 2 && backlogLater === 0;
    if (keptUp) sustained = rate;
    if (!keptUp) {
      await waitUntil(async () => (await readProbe(session, false)).shown === sent, { timeoutMs: 120_000, what: "the backlog to drain" });
      break;
    }
  }
  console.log(`chat dock: highest sustained rate ${sustained} msg/s`);

  // Responsiveness: the bridge call due every 100 ms, over 1 s of quiet, then the load.
  const lateness = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (p) => Math.round(percentile(sorted, p));
    return `${String(at(50)).padStart(5)} | ${String(at(99)).padStart(5)} | ${String(Math.round(sorted.at(-1) ?? NaN)).padStart(5)}`;
  };
  console.log("chat dock: bridge call due every 100 ms | calls | started late p50 | p99 | max ms | answered late p50 | p99 | max ms");
  const probeDuring = async (label, load) => {
    await waitUntil(async () => (await readProbe(session, false)).shown === sent, { timeoutMs: 120_000, what: "a quiet dock" });
    await session.execute(startCallProbe);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await load();
    await waitUntil(async () => (await readProbe(session, true)).shown === sent, { timeoutMs: 120_000, what: "every message shown" });
    const calls = await stopCallProbe(session);
    console.log(`  ${label.padEnd(26)} | ${String(calls.started.length).padStart(5)} | ${lateness(calls.started)} | ${lateness(calls.answered)}`);
  };
  await probeDuring("quiet", async () => new Promise((resolve) => setTimeout(resolve, 3000)));
  await probeDuring(`burst of ${burstSize}`, async () => sendBatch(burstSize));
  for (const rate of sustainedRates) await probeDuring(`${rate} msg/s for ${seconds} s`, () => sendAt(rate, seconds * 1000));

  // Memory: a fresh count of messages at a rate the dock keeps up with.
  const memoryAt = async (label) => {
    await waitUntil(async () => (await readProbe(session, false)).shown === sent, { timeoutMs: 300_000, what: "every message shown" });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const pss = await profilePss(app.profile.config);
    console.log(`chat dock: PSS after ${label}: ${(pss / 1024).toFixed(1)} MiB`);
    return pss;
  };
  const base = sent;
  await sendAt(memoryRate, (1000 / memoryRate) * 1000);
  const small = await memoryAt(`${(sent - base).toLocaleString("en")} more messages`);
  await sendAt(memoryRate, ((memoryMessages - (sent - base)) / memoryRate) * 1000);
  const large = await memoryAt(`${(sent - base).toLocaleString("en")} messages`);
  console.log(`chat dock: PSS growth ${((large - small) / 1024).toFixed(1)} MiB`);
  const rows = await session.execute(`return document.getElementById("mirvak-chat-message-list").children.length;`);
  console.log(`chat dock: list children at the end: ${rows}`);
} finally {
  await app.stop();
  await twitch.close();
}
