// The service under attack, on loopback against the real binary: slow and idle connections,
// oversized heads, floods of connections and of made-up tokens while Twitch's token check hangs,
// and a restart with requests in flight. In every case a client that behaves is still answered
// within a second. The attackers connect from other loopback addresses (127.0.0.2 and up), as
// they would from other machines; the well-behaved client stays on 127.0.0.1.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import net from "node:net";
import { randomBytes } from "node:crypto";
import { setTimeout as sleep } from "node:timers/promises";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { addUserWithToken, databaseKinds, freshDatabase, post, startService } from "./harness.mjs";

const HEAD_SECONDS = 2;

/** GET /mvc/health on a connection of its own; answers the status and the milliseconds it took. */
function probe(base) {
  const url = new URL(`${base}/health`);
  const started = performance.now();
  return new Promise((resolve) => {
    const request = http.get({ host: url.hostname, port: url.port, path: url.pathname, agent: false, timeout: 5000 }, (response) => {
      response.resume();
      response.on("end", () => resolve({ status: response.statusCode, ms: performance.now() - started }));
    });
    request.on("timeout", () => request.destroy(new Error("timeout")));
    request.on("error", () => resolve({ status: 0, ms: performance.now() - started }));
  });
}

/** Probes every 300 ms for `ms`; answers every probe's result. */
async function probeFor(base, ms) {
  const results = [];
  const until = performance.now() + ms;
  while (performance.now() < until) {
    results.push(await probe(base));
    await sleep(300);
  }
  return results;
}

function assertAnsweredQuickly(results) {
  assert.ok(results.length >= 3, "probed at least three times");
  for (const { status, ms } of results) {
    assert.equal(status, 200, `a probe was answered ${status}`);
    assert.ok(ms < 1000, `a probe took ${Math.round(ms)} ms`);
  }
}

/** A raw connection from `localAddress`; `ended` settles when the server closes it. */
function connect(base, localAddress) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: url.hostname, port: Number(url.port), localAddress });
    socket.on("error", () => {});
    socket.once("connect", () => {
      socket.ended = new Promise((done) => socket.once("close", done));
      socket.received = "";
      socket.on("data", (chunk) => (socket.received += chunk));
      resolve(socket);
    });
    socket.once("error", reject);
  });
}

async function openMany(base, count, addresses) {
  const sockets = [];
  for (let i = 0; i < count; i += 50) {
    const batch = [];
    for (let j = i; j < Math.min(count, i + 50); j++) batch.push(connect(base, addresses[j % addresses.length]).catch(() => null));
    sockets.push(...(await Promise.all(batch)));
  }
  return sockets.filter(Boolean);
}

function withinMs(promise, ms) {
  return Promise.race([promise.then(() => true), sleep(ms).then(() => false)]);
}

for (const kind of databaseKinds) {
  describe(`the service under attack on ${kind}`, () => {
    let twitch;
    before(async () => {
      twitch = await startFakeTwitch();
    });
    after(async () => {
      await twitch?.close();
    });

    async function serve(args = []) {
      const database = await freshDatabase(kind);
      return startService({ database, twitch, args: ["--request-head-seconds", String(HEAD_SECONDS), ...args] });
    }

    test("slow heads: 64 clients sending a header line every half second hold nobody up and are cut at the head deadline", async () => {
      const service = await serve();
      try {
        const sockets = await openMany(service.baseUrl, 64, ["127.0.0.2"]);
        for (const socket of sockets) socket.write("GET /mvc/health HTTP/1.1\r\nHost: x\r\n");
        const dribble = setInterval(() => sockets.forEach((socket) => socket.writable && socket.write("X-Slow: 1\r\n")), 500);
        try {
          assertAnsweredQuickly(await probeFor(service.baseUrl, 1500));
          const cut = await Promise.all(sockets.map((socket) => withinMs(socket.ended, (HEAD_SECONDS + 3) * 1000)));
          assert.equal(cut.filter(Boolean).length, sockets.length, "every slow head was cut");
        } finally {
          clearInterval(dribble);
          sockets.forEach((socket) => socket.destroy());
        }
      } finally {
        await service.stop();
      }
    });

    test("idle sockets: 1 000 connections that send nothing hold nobody up and are closed", async () => {
      const service = await serve();
      try {
        const addresses = ["127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"];
        const sockets = await openMany(service.baseUrl, 1000, addresses);
        try {
          assert.equal(sockets.length, 1000);
          assertAnsweredQuickly(await probeFor(service.baseUrl, 1500));
          const closed = await Promise.all(sockets.map((socket) => withinMs(socket.ended, (HEAD_SECONDS + 3) * 1000)));
          assert.equal(closed.filter(Boolean).length, sockets.length, "every idle socket was closed");
        } finally {
          sockets.forEach((socket) => socket.destroy());
        }
      } finally {
        await service.stop();
      }
    });

    const refusedHeads = [
      { title: "a head of 64 KB", head: `GET /mvc/health HTTP/1.1\r\nHost: x\r\nX-Big: ${"a".repeat(64 * 1024)}\r\n\r\n`, status: 431 },
      { title: "a head of 200 lines", head: `GET /mvc/health HTTP/1.1\r\nHost: x\r\n${"X-Line: 1\r\n".repeat(200)}\r\n`, status: 431 },
      {
        // Sent whole: the answer must still arrive, not be lost to a reset of a connection
        // closed with the body unread.
        title: "a body of 2 MB sent whole",
        head: `POST /mvc/desktopHeartbeat.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${2 * 1024 * 1024}\r\n\r\n${"a".repeat(2 * 1024 * 1024)}`,
        status: 413,
      },
      {
        title: "a body of 100 MB announced",
        head: "POST /mvc/desktopHeartbeat.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n{",
        status: 413,
      },
    ];
    test("heads over the limits are refused at once and the connection closed, unread", async () => {
      const service = await serve();
      try {
        for (const { title, head, status } of refusedHeads) {
          const socket = await connect(service.baseUrl, "127.0.0.7");
          socket.write(head);
          assert.ok(await withinMs(socket.ended, 2000), `${title}: the connection was closed`);
          assert.match(socket.received, new RegExp(`^HTTP/1.1 ${status} `), `${title}: answered ${socket.received.slice(0, 40)}`);
        }
        assertAnsweredQuickly(await probeFor(service.baseUrl, 900));
      } finally {
        await service.stop();
      }
    });

    test("connections over the cap for one address are refused; other addresses are served", async () => {
      const service = await serve(["--max-connections-per-address", "100"]);
      try {
        const sockets = await openMany(service.baseUrl, 150, ["127.0.0.8"]);
        try {
          await sleep(300);
          const open = await Promise.all(sockets.map((socket) => withinMs(socket.ended, 200).then((closed) => !closed)));
          assert.equal(open.filter(Boolean).length, 100, "exactly the cap stays open");
          assertAnsweredQuickly(await probeFor(service.baseUrl, 900));
        } finally {
          sockets.forEach((socket) => socket.destroy());
        }
      } finally {
        await service.stop();
      }
    });

    test("made-up tokens while Twitch's token check hangs: few reach Twitch, the rest are refused at once", async () => {
      const service = await serve(["--threads", "8", "--identity-checks", "4", "--address-rate-limit", "6000"]);
      try {
        const checksBefore = twitch.received.filter((request) => request.path === "/oauth2/validate").length;
        for (let i = 0; i < 80; i++) twitch.failNext({ method: "GET", path: "/oauth2/validate", delayMs: 4000, status: 503 });
        const flood = Array.from({ length: 80 }, () =>
          post(service.baseUrl, "/desktopHeartbeat.php", { access_token: randomBytes(15).toString("hex"), broadcaster_id: "1000" }));
        await sleep(200);
        assertAnsweredQuickly(await probeFor(service.baseUrl, 1200));
        const answers = await Promise.all(flood);
        const reasons = answers.map((answer) => answer.body.reason);
        assert.ok(reasons.every((reason) => ["identity_busy", "identity_unavailable", "busy"].includes(reason)), reasons.join());
        // Refused without asking Twitch: by the cap on token checks, or by the full work queue.
        assert.ok(reasons.filter((reason) => reason === "identity_busy" || reason === "busy").length >= 60, reasons.join());
        const checks = twitch.received.filter((request) => request.path === "/oauth2/validate").length - checksBefore;
        assert.ok(checks <= 8, `${checks} checks reached Twitch`);
        // The operator sees why: each failed check is logged with Twitch's answer, never a token.
        assert.match(service.stderr(), /identity: Twitch's token check answered HTTP 503/);
      } finally {
        twitch.clearFailures();
        await service.stop();
      }
    });

    test("one address flooding with tokens is limited before any token is checked", async () => {
      const service = await serve(["--address-rate-limit", "60"]);
      try {
        const checksBefore = twitch.received.filter((request) => request.path === "/oauth2/validate").length;
        const answers = await Promise.all(Array.from({ length: 60 }, () =>
          post(service.baseUrl, "/desktopHeartbeat.php", { access_token: randomBytes(15).toString("hex"), broadcaster_id: "1000" })));
        const limited = answers.filter((answer) => answer.status === 429 && answer.body.reason === "rate_limited");
        assert.ok(limited.length >= 30, `${limited.length} of 60 were limited`);
        assert.equal(limited[0].headers.get("retry-after") !== null, true);
        const checks = twitch.received.filter((request) => request.path === "/oauth2/validate").length - checksBefore;
        assert.ok(checks <= 60 - limited.length, "a limited request cost Twitch nothing");
        // The balancer's health check is never limited.
        assertAnsweredQuickly(await probeFor(service.baseUrl, 900));
      } finally {
        await service.stop();
      }
    });

    test("SIGTERM with speech requests in flight: every one is answered, then the service exits", async () => {
      const speakers = Array.from({ length: 12 }, (_, i) => ({ id: String(5100 + i), login: `speaker${i}`, token: `speaker-token-${i}` }));
      for (const speaker of speakers) addUserWithToken(twitch, speaker);
      const service = await serve(["--drain-seconds", "20"]);
      try {
        // Their dashboards have been running: every token is already known.
        for (const speaker of speakers) {
          const known = await post(service.baseUrl, "/localTtsVoiceSettings.php", { access_token: speaker.token, broadcaster_id: speaker.id, action: "get" });
          assert.equal(known.status, 200);
        }
        const text = "Thanks for the raid everyone, welcome in and enjoy the stream tonight, it is good to see you all here";
        const inFlight = speakers.map((speaker) =>
          post(service.baseUrl, "/localTtsSynthesize.php", { access_token: speaker.token, broadcaster_id: speaker.id, text }));
        await sleep(150);
        const exited = service.signal("SIGTERM");
        const answers = await Promise.all(inFlight);
        assert.deepEqual(answers.map((answer) => [answer.status, answer.body.reason]), speakers.map(() => [200, undefined]));
        assert.ok(answers.every((answer) => answer.body.length > 1000), "each answer carries audio");
        assert.equal(await exited, 0, "the service exited cleanly");
      } finally {
        await service.stop();
      }
    });
  });
}
