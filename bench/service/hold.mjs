// Holds slow and idle connections open against the service while probing /mvc/health on fresh
// connections, and prints the probes' latency: what a client meets while attackers try to
// exhaust the front door. Slow connections send a header line every second and never finish
// their head; idle ones send nothing. Both come from other loopback addresses (250 to an
// address, under the service's cap per address) and are opened again when the service closes
// them, so the load stays whole for the run.
//
//   node bench/service/hold.mjs BASE_URL [--idle N] [--slow N] [--seconds S]
// Prints one line: RESULT probes=... p50_ms=... p99_ms=... max_ms=... failed=... held=...

import http from "node:http";
import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const [base, ...rest] = process.argv.slice(2);
const option = (name, fallback) => {
  const at = rest.indexOf(name);
  return at >= 0 ? Number(rest[at + 1]) : fallback;
};
const idle = option("--idle", 1000);
const slow = option("--slow", 1000);
const seconds = option("--seconds", 10);
const url = new URL(base);
const port = Number(url.port);

let held = 0;
let stopping = false;
const sockets = new Set();

function hold(localAddress, kind) {
  if (stopping) return;
  const socket = net.connect({ host: url.hostname, port, localAddress });
  sockets.add(socket);
  let timer;
  let connected = false;
  socket.on("connect", () => {
    connected = true;
    held++;
    if (kind === "slow") {
      socket.write("POST /mvc/desktopHeartbeat.php HTTP/1.1\r\nHost: x\r\n");
      timer = setInterval(() => socket.writable && socket.write("X-Slow: 1\r\n"), 1000);
    }
  });
  socket.on("error", () => {});
  socket.on("close", () => {
    clearInterval(timer);
    sockets.delete(socket);
    if (connected) held--;
    // Opened again, a little later, so a refusal does not become a busy loop.
    setTimeout(() => hold(localAddress, kind), 200);
  });
}

function addressFor(n, first) {
  return `127.0.0.${first + Math.floor(n / 250)}`;
}

async function openAll(count, kind, firstOctet) {
  for (let n = 0; n < count; n++) {
    hold(addressFor(n, firstOctet), kind);
    if (n % 100 === 99) await sleep(20);
  }
}

function probe() {
  const started = performance.now();
  return new Promise((resolve) => {
    const request = http.get({ host: url.hostname, port, path: "/mvc/health", agent: false, timeout: 5000 }, (response) => {
      response.resume();
      response.on("end", () => resolve({ ok: response.statusCode === 200, ms: performance.now() - started }));
    });
    request.on("timeout", () => request.destroy(new Error("timeout")));
    request.on("error", () => resolve({ ok: false, ms: performance.now() - started }));
  });
}

await openAll(idle, "idle", 10);
await openAll(slow, "slow", 20);
await sleep(1000);
const heldAtStart = held;

const results = [];
const until = performance.now() + seconds * 1000;
while (performance.now() < until) {
  results.push(await probe());
  await sleep(50);
}
stopping = true;
for (const socket of sockets) socket.destroy();

const times = results.filter((result) => result.ok).map((result) => result.ms).sort((a, b) => a - b);
const at = (fraction) => (times.length ? times[Math.min(times.length - 1, Math.floor(fraction * times.length))] : NaN);
console.log(
  `RESULT probes=${results.length} p50_ms=${at(0.5).toFixed(2)} p99_ms=${at(0.99).toFixed(2)} max_ms=${(times.at(-1) ?? NaN).toFixed(2)} ` +
    `failed=${results.length - times.length} held=${heldAtStart}`,
);
process.exit(0);
