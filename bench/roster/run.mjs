// Roster benchmark: what one roster render costs in the real web view with a channel at the
// limits the Helix reads allow: 1 000 chatters, 100 moderators, 5 000 subscriber and 5 000
// follower IDs (and 20 VIPs). The app is connected to the fake Twitch holding that channel and
// each run is a real REFRESH click, so the render is the dashboard's own code on its own data.
//
// How a render is timed: the page bundle exports nothing, so the timing is taken around it from
// outside. A wrapper on Response.prototype.json marks when each Helix answer has been parsed;
// the render runs synchronously in the continuation of the last of the refresh's reads, and a
// MutationObserver on both grids marks the end of that synchronous step (its callback runs at
// the first microtask checkpoint after the grids were replaced). Render = observer time minus
// the last parse mark before it: the chat-mode buttons, the merge and sort, both grids' markup
// and their replacement, the counters; JSON parsing and the network are left out. Alongside,
// "to painted frame" is observer time to the second animation frame after it, i.e. style,
// layout and paint of the new cards.
//
//   scripts/bench.sh                                   (after the other benchmarks)
//   scripts/with-test-session.sh node bench/roster/run.mjs [--renders N] [--warmup N]
//
// It prints figures and never judges them: the exit status is 0 whenever the renders ran and
// showed the channel's data, whatever the times.

import { parseArgs } from "node:util";
import { afterNextPaint } from "../../tests/e2e/lib/app-fixture.mjs";
import { startConnectedApp, startFakeTwitchForApp } from "../../tests/e2e/lib/connectedProfile.mjs";
import { waitUntil } from "../../tests/e2e/lib/webdriver.mjs";

const { values: options } = parseArgs({
  options: {
    renders: { type: "string", default: "20" },
    warmup: { type: "string", default: "3" },
  },
});
const renders = Number(options.renders);
const warmup = Number(options.warmup);
const FRAME_MS = 1000 / 60;
const CHATTERS = 1000;
const MODERATORS = 100;
const VIPS = 20;
const SUBSCRIBERS = 5000;
const FOLLOWERS = 5000;

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}

if (!process.env.DISPLAY) fail("no DISPLAY: run it through scripts/bench.sh");
if (!(renders >= 1) || !(warmup >= 0)) fail("--renders must be at least 1 and --warmup at least 0");

// The channel: the broadcaster and 999 other chatters, the first 100 of whom are moderators and
// the next 20 VIPs; subscribers and followers are 5 000 IDs each, overlapping the chatters in
// different ways, so every kind of marker appears among the cards drawn.
function seedBigChannel(world) {
  const ids = Array.from({ length: CHATTERS - 1 }, (_, n) => String(100000 + n));
  for (const id of ids) world.users.push({ id, login: `viewer_${id}`, display_name: `Viewer_${id}`, created_at: "2022-01-01T00:00:00Z" });
  world.chatters["1000"] = ["1000", ...ids];
  world.moderators["1000"] = ids.slice(0, MODERATORS);
  world.vips["1000"] = ids.slice(MODERATORS, MODERATORS + VIPS);
  const range = (start, count) => Array.from({ length: count }, (_, n) => String(start + n));
  world.subscriptions["1000"] = range(100000 + 150, SUBSCRIBERS).map((user_id) => ({
    user_id, tier: "1000", is_gift: false, gifter_id: "", plan_name: "Channel Subscription (streamer)",
  }));
  world.followers["1000"] = range(100000 + 180 - FOLLOWERS, FOLLOWERS).map((user_id) => ({ user_id, followed_at: "2023-01-01T00:00:00Z" }));
}

const installTimingInPage = `
  const grids = [document.getElementById("viewer-cards"), document.getElementById("moderator-cards")];
  const bench = (window.__mirvakRosterBench = { parsed: [], samples: [] });
  const json = Response.prototype.json;
  Response.prototype.json = function () {
    return json.call(this).then((value) => { bench.parsed.push(performance.now()); return value; });
  };
  const observer = new MutationObserver(() => {
    const replaced = performance.now();
    const lastParse = bench.parsed.filter((at) => at <= replaced).at(-1) ?? replaced;
    bench.parsed = [];
    const sample = { renderMs: replaced - lastParse, toPaintMs: null, viewers: document.getElementById("stat-chatters-count").textContent,
      cards: grids.map((grid) => grid.querySelectorAll("article").length) };
    requestAnimationFrame(() => requestAnimationFrame(() => {
      sample.toPaintMs = performance.now() - replaced;
      bench.samples.push(sample);
    }));
  });
  for (const grid of grids) observer.observe(grid, { childList: true });
  return true;
`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const twitch = await startFakeTwitchForApp({ world: seedBigChannel });
let samples;
let idleFrames;
let app;
try {
  app = await startConnectedApp(twitch, { name: "bench-roster" });
  const { session } = app;
  // The subscriber and follower sets arrive with their own refresh (100 pages of reads); the
  // markers show once they are in.
  await waitUntil(
    () => session.execute(`return [...document.querySelectorAll("#viewer-cards .member-badge")].some((b) => b.textContent === "♥");`),
    { timeoutMs: 60_000, what: "the subscriber markers" },
  );
  await afterNextPaint(session);
  await session.execute(installTimingInPage);
  const refresh = await session.findElement("#btn-refresh-chatters");
  for (let run = 0; run < warmup + renders; run++) {
    await refresh.click();
    await waitUntil(() => session.execute("return window.__mirvakRosterBench.samples.length;").then((count) => count > run), {
      timeoutMs: 30_000,
      what: `render ${run + 1}`,
    });
  }
  samples = (await session.execute("return window.__mirvakRosterBench.samples;")).slice(warmup, warmup + renders);
  // What two animation frames cost with nothing changed, to read "to painted frame" against.
  idleFrames = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const times = [];
    const once = () => { const start = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => { times.push(performance.now() - start); times.length < 20 ? once() : done(times); })); };
    once();`);
} catch (error) {
  await app?.stop();
  await twitch.close();
  fail(error.message);
}
await app.stop();
await twitch.close();

const expectedViewers = String(CHATTERS - MODERATORS);
const wrong = samples.find((sample) => sample.viewers !== expectedViewers || sample.cards[0] !== 100 || sample.cards[1] !== 100);
if (wrong) fail(`a render did not show the channel: VIEWERS ${wrong.viewers}, cards ${wrong.cards.join(" and ")}`);

const renderMs = median(samples.map((sample) => sample.renderMs));
const toPaintMs = median(samples.map((sample) => sample.toPaintMs));
const ms = (value) => value.toFixed(2);
console.log(
  `roster render: ${CHATTERS} chatters, ${MODERATORS} moderators, ${VIPS} VIPs, ${SUBSCRIBERS} subscriber and ${FOLLOWERS} follower IDs; ` +
    `${renders} REFRESH clicks after ${warmup} warm-up (100 + 100 cards drawn, VIEWERS ${expectedViewers})`,
);
console.log(
  `  render (script)       median ${ms(renderMs)} ms  (min ${ms(Math.min(...samples.map((s) => s.renderMs)))}, ` +
    `max ${ms(Math.max(...samples.map((s) => s.renderMs)))})  = ${(renderMs / FRAME_MS).toFixed(2)} of one 60 Hz frame (16.7 ms)`,
);
console.log(
  `  to painted frame      median ${ms(toPaintMs)} ms  = ${(toPaintMs / FRAME_MS).toFixed(2)} frames` +
    `  (two idle frames take ${ms(median(idleFrames))} ms here)`,
);
