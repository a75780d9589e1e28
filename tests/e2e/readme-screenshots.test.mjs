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

  test("the moderation view", async () => {
    const now = new Date().toISOString();
    twitch.world.bans["1000"] = [{ broadcaster_id: "1000", moderator_id: "2001", user_id: "2004", created_at: now, end_time: null, reason: "spam links" }];
    twitch.addUnbanRequest({ broadcasterId: "1000", userId: "2004", text: "sorry, my little brother used my account" });
    twitch.world.blockedTerms["1000"] = [
      { id: "term-1", broadcaster_id: "1000", moderator_id: "2001", text: "free followers", created_at: now, updated_at: now, expires_at: null },
    ];
    twitch.eventSub.sendNotification("channel.ban", twitch.events.ban({ userId: "2004", moderatorId: "2001", reason: "spam links" }));
    await showView(app.session, "moderation");
    await waitUntil(
      () =>
        app.session.execute(
          `return ["unban-requests-list", "banned-users-list", "blocked-terms-list", "moderation-log-list"].every((id) => document.getElementById(id).querySelector("button, .moderation-log-text"));`,
        ),
      { timeoutMs: 10_000, what: "the moderation lists" },
    );
    await save("moderation");
  });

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
