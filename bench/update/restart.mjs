// Restart benchmark: the time from the page asking the host to restart (as UPDATE NOW does
// after installing) until the restarted program's dashboard is visible again, next to the time
// a cold start of the same app takes until its dashboard is visible. Both are read from the
// app's own output, in the real window; prints figures, never judges them.
//
//   scripts/with-test-session.sh node bench/update/restart.mjs [--runs N]

import { parseArgs } from "node:util";
import { performance } from "node:perf_hooks";
import { startApp } from "../../tests/e2e/lib/app-fixture.mjs";

const { values } = parseArgs({ options: { runs: { type: "string", default: "5" } } });
const runs = Number(values.runs);
const VISIBLE = "[Dashboard] Page visible";

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};
const range = (list) => `${median(list).toFixed(0)} [${Math.min(...list).toFixed(0)} - ${Math.max(...list).toFixed(0)}]`;

const cold = [];
const restart = [];
for (let run = 0; run < runs; run += 1) {
  const coldStart = performance.now();
  const app = await startApp({ name: "bench-restart" });
  cold.push(performance.now() - coldStart);
  try {
    const since = app.output().length;
    const asked = performance.now();
    // Not awaited in the page: the page goes away while the host restarts, and the driver may
    // report the script's window gone before it answers.
    await app.session.execute(`window.__MIRVAK_HOST__.invoke("process.restart"); return true;`).catch(() => undefined);
    await app.waitForOutput(VISIBLE, 60_000, { since });
    restart.push(performance.now() - asked);
  } finally {
    await app.stop();
  }
}
console.log(`runs: ${runs}; ms, median [min - max]`);
console.log(`cold start, driver started until visible   ${range(cold)}`);
console.log(`restart, asked until visible again         ${range(restart)}`);
console.log(`restart / cold start                       x${(median(restart) / median(cold)).toFixed(2)}`);
