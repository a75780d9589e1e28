// The wallpaper, in the real window: a picture chosen in the GTK file dialog (driven here with
// xdotool, the way a user types a path into it) is copied into the data folder, shows behind the
// panels under its dimming gradient, is there again after a restart, and REMOVE brings the
// stylesheet's background back.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/wallpaper.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { afterNextPaint, showView } from "./lib/app-fixture.mjs";
import { decodePng, meanColour, solidPng } from "./lib/png.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const execFileAsync = promisify(execFile);
/** @type {[number, number, number]} */
const RED = [220, 30, 30];

/** The GTK open-file dialog's window, once it is on the display. */
async function fileDialogWindow() {
  return waitUntil(
    async () => {
      try {
        const { stdout } = await execFileAsync("xdotool", ["search", "--onlyvisible", "--name", "^Open$"]);
        return stdout.trim().split("\n")[0] || false;
      } catch {
        return false; // xdotool exits with 1 while nothing matches
      }
    },
    { timeoutMs: 15_000, what: "the file dialog" },
  );
}

/** Types `path` into the open file dialog's location field and accepts it. */
async function chooseInFileDialog(path) {
  const dialog = await fileDialogWindow();
  await execFileAsync("xdotool", ["windowfocus", "--sync", dialog]);
  await execFileAsync("xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await execFileAsync("xdotool", ["type", "--delay", "15", path]);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await execFileAsync("xdotool", ["key", "Return"]);
  await waitUntil(
    async () => {
      try {
        await execFileAsync("xdotool", ["search", "--onlyvisible", "--name", "^Open$"]);
        return false;
      } catch {
        return true;
      }
    },
    { timeoutMs: 10_000, what: "the file dialog to close" },
  );
}

describe("the wallpaper", () => {
  let twitch;
  let app;
  let picture;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch);
    // Parentheses, an apostrophe and a space: the name must not break out of the CSS url().
    const folder = join(app.profile.home, "Pictures");
    await mkdir(folder, { recursive: true });
    picture = join(folder, "sunset (1) it's.PNG");
    await writeFile(picture, solidPng(64, 48, RED));
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  const openSettings = () => showView(app.session, "settings");
  const status = () => app.session.execute(`return document.getElementById("wallpaper-status").textContent;`);
  const backgroundImage = () => app.session.execute(`return getComputedStyle(document.body).backgroundImage;`);

  /** Whether the body's background image has loaded from its local-file address. */
  const wallpaperLoads = () =>
    app.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const address = /url\\("?([^")]*)"?\\)/.exec(getComputedStyle(document.body).backgroundImage)?.[1];
      if (!address) return done({ address: null });
      const image = new Image();
      image.onload = () => done({ address, width: image.naturalWidth });
      image.onerror = () => done({ address, width: 0 });
      image.src = address;`);

  /** Points of the window where nothing but the page's own background is painted. */
  const backgroundPoints = () =>
    app.session.execute(`
      const bare = (element) => {
        for (let e = element; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
          const style = getComputedStyle(e);
          if (style.backgroundImage !== "none" || style.backgroundColor !== "rgba(0, 0, 0, 0)") return false;
        }
        return true;
      };
      const points = [];
      for (let y = 4; y < innerHeight; y += 16)
        for (let x = 4; x < innerWidth; x += 16) if (bare(document.elementFromPoint(x, y))) points.push([x, y]);
      return points;`);

  /** How much redder than blue the screenshot is at these points, on average. */
  const redness = async (points) => {
    await afterNextPaint(app.session);
    const shot = decodePng(await app.session.screenshot());
    let total = 0;
    for (const [x, y] of points) {
      const [r, , b] = meanColour(shot, { x, y, w: 1, h: 1 });
      total += r - b;
    }
    return Math.round(total / points.length);
  };

  const shownWallpaper = async () => {
    await waitUntil(async () => /^Selected: wallpaper-\d+\.png$/.test(await status()), {
      timeoutMs: 15_000,
      what: "the wallpaper status to name the copy",
    });
    const image = await backgroundImage();
    assert.match(image, /linear-gradient/);
    const loaded = await wallpaperLoads();
    assert.match(loaded.address, /^asset:\/\/localhost\//);
    assert.equal(loaded.width, 64, "the copy loads through the local-file address");
    return decodeURIComponent(loaded.address.slice("asset://localhost/".length));
  };

  let plainRedness;
  let copyPath;
  let points;

  test("a picture chosen in the file dialog is copied and shows behind the panels", async () => {
    await openSettings();
    assert.equal(await status(), "No local image selected.");
    assert.doesNotMatch(await backgroundImage(), /url\(/);
    points = await backgroundPoints();
    assert.ok(points.length >= 20, `only ${points.length} points show the page's background`);
    plainRedness = await redness(points);

    await (await app.session.findElement("#btn-pick-wallpaper")).click();
    await chooseInFileDialog(picture);
    copyPath = await shownWallpaper();

    const wallpapers = join(app.profile.data, "com.mirvak.local", "wallpapers");
    assert.equal(copyPath.startsWith(`${wallpapers}/`), true, copyPath);
    assert.deepEqual(await readdir(wallpapers), [copyPath.slice(wallpapers.length + 1)]);
    assert.deepEqual(await readFile(copyPath), await readFile(picture));

    // The red picture, dimmed, shows where no panel covers the page.
    const tinted = await redness(points);
    assert.ok(tinted > plainRedness + 30, `redness ${plainRedness} before, ${tinted} with the wallpaper`);
    await app.screenshot("chosen");
  });

  test("the wallpaper is shown again after a restart", async () => {
    await app.restart();
    await openSettings();
    assert.equal(await shownWallpaper(), copyPath);
    const tinted = await redness(points);
    assert.ok(tinted > plainRedness + 30, `redness ${plainRedness} before, ${tinted} after the restart`);
    await app.screenshot("after-restart");
  });

  test("REMOVE brings the stylesheet's background back and keeps the copy on disk", async () => {
    await (await app.session.findElement("#btn-remove-wallpaper")).click();
    await waitUntil(async () => (await status()) === "No local image selected.", { timeoutMs: 10_000, what: "the status to clear" });
    assert.doesNotMatch(await backgroundImage(), /url\(/);
    await readFile(copyPath);
    await app.restart();
    await openSettings();
    assert.equal(await status(), "No local image selected.");
    assert.doesNotMatch(await backgroundImage(), /url\(/);
  });
});
