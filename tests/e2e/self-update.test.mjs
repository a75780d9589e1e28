// Self-update in the real window, from a per-user installation made of this build's own
// package: the release script signs the same program numbered as the next version into the
// product service's releases folder, the running app finds it after its token check and shows
// the dialog with the notes. A tampered package is refused with "Update failed: ..." and the old
// version keeps running; the genuine one downloads with a progress line up to 100%, installs,
// and the app restarts into the new version with its profile (database, settings, credentials)
// intact.
//
//   through CTest, which names the build folder, the next-version program and the service

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { appendFile, copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const execFileAsync = promisify(execFile);
const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const releaseKey = join(repoRoot, "tests/fixtures/release-key/mirvak-test.key");
const NOTES = "Faster chat\nRaids that count down";

/**
 * @param {string} command @param {string[]} args
 * @param {{ cwd?: string, env?: NodeJS.ProcessEnv }} [options]
 * @returns {Promise<string>}
 */
async function run(command, args, options = {}) {
  const { stdout } = await execFileAsync(command, args, { timeout: 120_000, encoding: "utf8", ...options });
  return stdout;
}

/** Packs a tree (bin/, share/) as a release archive. */
async function tarTree(tree, archive) {
  await run("tar", ["-czf", archive, "-C", tree, "."]);
}

/** The pid of the process running a program from inside `root`, and that program. */
async function runningFrom(root) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const exe = await readlink(`/proc/${entry}/exe`).catch(() => "");
    if (exe.startsWith(root + "/")) return { pid: Number(entry), exe };
  }
  return null;
}

describe("updating itself from the product service", () => {
  /** @type {any} */ let twitch;
  /** @type {any} */ let service;
  /** @type {any} */ let app;
  /** @type {string} */ let work;
  /** @type {string} */ let installRoot;
  /** @type {string} */ let currentVersion;
  /** @type {string} */ let nextVersion;
  /** @type {string} */ let releasedPackage;
  /** @type {Buffer} */ let genuinePackage;

  before(async () => {
    const buildDir = process.env.MIRVAK_BUILD_DIR;
    const nextBinary = process.env.MIRVAK_NEXT_RELEASE_BINARY;
    if (!buildDir || !nextBinary) throw new Error("MIRVAK_BUILD_DIR and MIRVAK_NEXT_RELEASE_BINARY are set by CTest");
    work = await mkdtemp(join(tmpdir(), "mirvak-e2e-update-"));

    // This build's package, installed for a user the way the README says.
    await run("cpack", ["-G", "TGZ", "--config", join(buildDir, "CPackConfig.cmake"), "-B", join(work, "packages")], {
      cwd: buildDir,
    });
    const archive = (await readdir(join(work, "packages"))).find((name) => name.endsWith(".tar.gz"));
    assert.ok(archive, "cpack made a .tar.gz");
    currentVersion = /^mirvak-desktop-(.+)-linux-[a-z0-9_]+\.tar\.gz$/.exec(archive)?.[1] ?? "";
    const installHome = join(work, "home");
    await run("bash", [join(repoRoot, "scripts/install-user.sh"), join(work, "packages", archive)], {
      env: { ...process.env, HOME: installHome, XDG_DATA_HOME: join(installHome, ".local/share") },
    });
    installRoot = join(installHome, ".local/lib/mirvak-desktop");
    process.env.MIRVAK_BINARY = join(installRoot, "versions", currentVersion, "bin/mirvak-desktop");

    // The next version: the same tree with the program numbered one major version up.
    nextVersion = `${Number(currentVersion.split(".")[0]) + 1}.0.0`;
    const tree = join(work, "next-tree");
    await mkdir(tree);
    await run("tar", ["-xzf", join(work, "packages", archive), "-C", tree]);
    await copyFile(nextBinary, join(tree, "bin/mirvak-desktop"));
    const nextArchive = join(work, `mirvak-desktop-${nextVersion}-linux-x86_64.tar.gz`);
    await tarTree(tree, nextArchive);

    twitch = await startFakeTwitchForApp();
    const releases = join(work, "releases");
    service = await startProductService(twitch, ["--releases", releases]);
    await run("bash", [
      join(repoRoot, "scripts/release.sh"), "--package", nextArchive, "--version", nextVersion, "--target", "linux",
      "--arch", "x86_64", "--secret-key", releaseKey, "--releases", releases, "--base-url", `${service.baseUrl}/releases`,
      "--notes", NOTES,
    ]);
    releasedPackage = join(releases, nextVersion, `mirvak-desktop-${nextVersion}-linux-x86_64.tar.gz`);
    genuinePackage = await readFile(releasedPackage);
    // Served tampered first: one byte more than was signed.
    await appendFile(releasedPackage, "!");
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const dialog = () =>
    app.session.execute(`return {
      shown: !document.getElementById("update-available-modal").classList.contains("hidden"),
      version: document.getElementById("update-version-label").textContent,
      notes: document.getElementById("update-notes").textContent,
      progress: document.getElementById("update-progress-status").textContent,
      buttons: ["btn-update-now", "btn-update-later"].map((id) => !document.getElementById(id).disabled),
    };`);

  test("the running app finds the release after its token check and shows it", async () => {
    app = await startConnectedApp(twitch);
    const running = await runningFrom(installRoot);
    assert.equal(running?.exe, join(installRoot, "versions", currentVersion, "bin/mirvak-desktop"));
    await waitUntil(async () => (await dialog()).shown, { timeoutMs: 30_000, what: "the update dialog" });
    const shown = await dialog();
    assert.equal(shown.version, `Version ${nextVersion} is available (you're on ${currentVersion}).`);
    assert.equal(shown.notes, NOTES);
    await app.screenshot("dialog");
  });

  test("a tampered package is refused and the old version keeps running", async () => {
    await (await app.session.findElement("#btn-update-now")).click();
    await waitUntil(async () => (await dialog()).progress.startsWith("Update failed: "), {
      timeoutMs: 60_000,
      what: "the failure text",
    });
    const refused = await dialog();
    assert.equal(refused.progress, "Update failed: The update's signature does not match the downloaded file");
    assert.deepEqual(refused.buttons, [true, true]);
    assert.equal(await readlink(join(installRoot, "current")), `versions/${currentVersion}`);
    assert.deepEqual(
      (await readdir(join(installRoot, "versions"))).sort(),
      [currentVersion],
      "nothing of the refused package was unpacked",
    );
    assert.equal((await runningFrom(installRoot))?.exe, join(installRoot, "versions", currentVersion, "bin/mirvak-desktop"));
  });

  test("the genuine package downloads to 100%, installs and the app restarts into it, profile intact", async () => {
    await writeFile(releasedPackage, genuinePackage);
    const { pid } = /** @type {{pid: number}} */ (await runningFrom(installRoot));
    // Every text the progress line shows, however briefly, goes to the app's output, which
    // outlives the page that the restart takes away.
    await app.session.execute(`
      const line = document.getElementById("update-progress-status");
      new MutationObserver(() => console.info("[progress] " + line.textContent))
        .observe(line, { childList: true, characterData: true, subtree: true });
    `);
    const since = app.output().length;
    await (await app.session.findElement("#btn-update-now")).click();

    // The same process, now running the installed new version, shows its dashboard again.
    await app.waitForOutput("[Dashboard] Page visible", 60_000, { since });
    await waitUntil(async () => (await runningFrom(installRoot))?.exe.includes(`/versions/${nextVersion}/`), {
      timeoutMs: 30_000,
      what: "the new version to run",
    });
    const restarted = await runningFrom(installRoot);
    assert.equal(restarted?.pid, pid, "restarted in place");
    assert.equal(restarted?.exe, join(installRoot, "versions", nextVersion, "bin/mirvak-desktop"));
    assert.equal(await readlink(join(installRoot, "current")), `versions/${nextVersion}`);
    assert.ok((await readdir(join(installRoot, "versions"))).includes(currentVersion), "the old version stays");
    const progress = [...app.output().slice(since).matchAll(/\[progress\] (.*)/g)].map((match) => match[1]?.trim());
    assert.equal(progress[0], "Downloading update...");
    assert.ok(progress.includes("Downloading update... 100%"), `the progress reached 100%: ${progress.join(" | ")}`);
    assert.equal(progress.at(-1), "Installing update...");

    // The profile is the one the old version used.
    const database = join(app.profile.config, "com.mirvak.local", "mirvak_local.db");
    const clientId = await run("sqlite3", [database, "SELECT value FROM settings WHERE key = 'twitch_client_id'"]);
    assert.equal(clientId.trim(), twitch.world.clients[0].clientId);
    const token = await app.runInAppSession("secret-tool", [
      "lookup", "xdg:schema", "com.mirvak.local.Credential", "key", "twitch_access_token",
    ]);
    assert.equal(token.trim(), twitch.world.tokens[0].accessToken);
  });
});
