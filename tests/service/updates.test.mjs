// Updates end to end: the release script signs packages with minisign into a releases folder,
// the running service answers the newest one's manifest, the package downloads from the service
// and its signature verifies against the public key.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { freshDatabase, request, scratchDir, startService } from "./harness.mjs";

// Writing the 100 MB file takes about as long as the service keeps an idle connection open, so
// fetch may reuse a pooled connection at the very moment the service closes it. A GET is safe
// to send again, and HTTP clients do so when a reused connection closes before any answer.
async function getOnFreshOrPooledConnection(address) {
  try {
    return await fetch(address);
  } catch (error) {
    if (error?.cause?.code !== "UND_ERR_SOCKET") throw error;
    return fetch(address);
  }
}

const run = promisify(execFile);

/** The resident memory of a process, in KB. */
function residentKilobytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
}

describe("update manifests from the releases folder", () => {
  let twitch, service, releases, keys, work;

  const release = (version, { arch = "x86_64", notes = `Notes for ${version}` } = {}) => {
    const pkg = path.join(work, `mirvak-desktop-${version}-${arch}.tar.gz`);
    writeFileSync(pkg, `package ${version} ${arch}`);
    return run("scripts/release.sh", ["--package", pkg, "--version", version, "--target", "linux", "--arch", arch,
      "--secret-key", keys.secret, "--releases", releases, "--base-url", `${service.baseUrl}/releases/`, "--notes", notes,
      "--pub-date", "2026-12-15T12:00:00Z"]);
  };
  const check = (currentVersion, arch = "x86_64") =>
    request(service.baseUrl, `/checkDesktopUpdate.php?target=linux&arch=${arch}&current_version=${currentVersion}`);

  before(async () => {
    work = scratchDir();
    releases = path.join(work, "releases");
    keys = { public: path.join(work, "minisign.pub"), secret: path.join(work, "minisign.key") };
    await run("minisign", ["-G", "-W", "-p", keys.public, "-s", keys.secret]);
    twitch = await startFakeTwitch();
    service = await startService({ database: await freshDatabase("sqlite"), twitch, args: ["--releases", releases] });
  });
  after(async () => {
    await service?.stop();
    await twitch?.close();
  });

  test("no release yet means no update", async () => {
    assert.equal((await check("1.1.7")).status, 204);
  });

  test("the newest release by number is offered, with a signature that verifies its download", async () => {
    await release("1.9.0");
    await release("1.10.0", { notes: "Faster roster" });
    await release("1.10.0", { arch: "aarch64", notes: "Faster roster" });
    const answer = await check("1.1.7");
    assert.equal(answer.status, 200);
    assert.deepEqual([answer.body.version, answer.body.notes, answer.body.pub_date], ["1.10.0", "Faster roster", "2026-12-15T12:00:00Z"]);
    const entry = answer.body.platforms["linux-x86_64"];
    assert.equal(entry.url, `${service.baseUrl}/releases/1.10.0/mirvak-desktop-1.10.0-x86_64.tar.gz`);

    const download = await request(service.baseUrl, entry.url.slice(service.baseUrl.length));
    assert.equal(download.status, 200);
    const downloaded = path.join(work, "downloaded.tar.gz");
    const signature = path.join(work, "downloaded.minisig");
    writeFileSync(downloaded, download.body);
    writeFileSync(signature, Buffer.from(entry.signature, "base64"));
    await run("minisign", ["-V", "-q", "-p", keys.public, "-m", downloaded, "-x", signature]);
    writeFileSync(downloaded, "tampered");
    await assert.rejects(run("minisign", ["-V", "-q", "-p", keys.public, "-m", downloaded, "-x", signature]));
  });

  const cases = [
    ["the running version is the newest", "1.10.0", "x86_64", 204],
    ["the running version is newer", "2.0", "x86_64", 204],
    ["no package for that architecture is newer", "1.9.0", "riscv64", 204],
    ["another architecture has its own package", "1.9.0", "aarch64", 200],
    ["a version that is not a number", "latest", "x86_64", 400],
    ["an architecture that is not a word", "1.0.0", "x86%2F..", 400],
  ];
  for (const [title, current, arch, status] of cases) {
    test(`answers ${status} when ${title}`, async () => {
      assert.equal((await check(current, arch)).status, status);
    });
  }

  test("a package is served with its length and byte ranges, so a broken download resumes", async () => {
    const address = "/releases/1.10.0/mirvak-desktop-1.10.0-x86_64.tar.gz";
    const whole = readFileSync(path.join(releases, "1.10.0", "mirvak-desktop-1.10.0-x86_64.tar.gz"));
    const full = await request(service.baseUrl, address);
    assert.deepEqual([full.status, full.headers.get("accept-ranges"), Number(full.headers.get("content-length"))], [200, "bytes", whole.length]);
    const ranges = [
      ["bytes=2-9", 206, whole.subarray(2, 10), `bytes 2-9/${whole.length}`],
      ["bytes=5-", 206, whole.subarray(5), `bytes 5-${whole.length - 1}/${whole.length}`],
      ["bytes=-4", 206, whole.subarray(whole.length - 4), `bytes ${whole.length - 4}-${whole.length - 1}/${whole.length}`],
      [`bytes=${whole.length}-`, 416, null, `bytes */${whole.length}`],
      ["bytes=0-1,4-5", 200, whole, null],
    ];
    for (const [range, status, body, contentRange] of ranges) {
      const answer = await request(service.baseUrl, address, { headers: { Range: range } });
      assert.deepEqual([range, answer.status, answer.headers.get("content-range")], [range, status, contentRange]);
      if (body) assert.deepEqual(answer.body, body);
    }
    const head = await request(service.baseUrl, address, { method: "HEAD" });
    assert.deepEqual([head.status, Number(head.headers.get("content-length")), head.body.length], [200, whole.length, 0]);
  });

  test("three downloads of a 100 MB package at once are streamed, not held in memory", async () => {
    const folder = path.join(releases, "9.0.0");
    mkdirSync(folder, { recursive: true });
    const big = path.join(folder, "big.tar.gz");
    writeFileSync(big, Buffer.alloc(100 * 1024 * 1024, 7));
    const before = residentKilobytes(service.pid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, residentKilobytes(service.pid))), 20);
    try {
      const sizes = await Promise.all([0, 1, 2].map(async () => {
        const response = await getOnFreshOrPooledConnection(`${service.baseUrl}/releases/9.0.0/big.tar.gz`);
        let size = 0;
        for await (const chunk of response.body) size += chunk.length;
        return size;
      }));
      assert.deepEqual(sizes, [0, 1, 2].map(() => 100 * 1024 * 1024));
    } finally {
      clearInterval(sampler);
      rmSync(folder, { recursive: true, force: true });
    }
    assert.ok(peak - before < 40 * 1024, `the service grew by ${Math.round((peak - before) / 1024)} MB`);
  });

  test("the releases folder serves nothing outside itself", async () => {
    const escaped = await request(service.baseUrl, "/releases/..%2F..%2Fservice.db");
    assert.equal(escaped.status, 404);
    const manifest = JSON.parse(readFileSync(path.join(releases, "1.10.0", "manifest.json"), "utf8"));
    assert.deepEqual(Object.keys(manifest.platforms).sort(), ["linux-aarch64", "linux-x86_64"]);
  });
});
