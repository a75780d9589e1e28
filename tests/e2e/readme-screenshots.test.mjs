// The pictures in the README: the dashboard's views and the chat window as a connected user sees
// them, taken from the real window on every run so they never fall behind the pages. Each is
// written to docs/screenshots/ at the window's size, written again with the strongest
// compression, which keeps the files small.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/readme-screenshots.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, stat, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { afterNextPaint, showView, switchToPage, waitForVisiblePage } from "./lib/app-fixture.mjs";
import { decodePng, encodePng } from "./lib/png.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const screenshotsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../docs/screenshots");
// A README picture larger than this has stopped being small; something changed in how it is made.
const MOST_BYTES = 250_000;

const CHAT = [
  ["2003", "hi everyone, just got here"],
  ["2004", "that last round was close"],
  ["2003", "gg!"],
];

describe("the README screenshots", () => {
  let twitch;
  let app;

  before(async () => {
    await mkdir(screenshotsDir, { recursive: true });
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    await waitForChatSubscriptions(twitch);
    CHAT.forEach(([chatterId, text], n) =>
      twitch.eventSub.sendNotification("channel.chat.message", twitch.events.chatMessage({ chatterId, text, messageId: `readme-${n}` })),
    );
    await waitUntil(async () => (await readDockRows(app.session)).length === CHAT.length, {
      timeoutMs: 10_000,
      what: "the chat in the dock",
    });
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  async function save(name) {
    await afterNextPaint(app.session);
    const file = join(screenshotsDir, `${name}.png`);
    await writeFile(file, encodePng(decodePng(await app.session.screenshot())));
    const { size } = await stat(file);
    assert.ok(size < MOST_BYTES, `${name}.png is ${size} bytes`);
  }

  for (const [view, name] of [
    ["main", "main"],
    ["raid", "raid-config"],
    ["stream", "stream-info"],
    ["settings", "settings"],
  ]) {
    test(`the ${name} view`, async () => {
      await showView(app.session, view);
      await save(name);
    });
  }

  test("the chat window", async () => {
    await showView(app.session, "main");
    await (await app.session.findElement("#btn-open-chat-window")).click();
    await switchToPage(app.session, "/chatWindow.html");
    await waitForVisiblePage(app.session);
    await waitUntil(async () => (await readDockRows(app.session)).length === CHAT.length, {
      timeoutMs: 10_000,
      what: "the chat in the chat window",
    });
    await save("chat-window");
  });
});
