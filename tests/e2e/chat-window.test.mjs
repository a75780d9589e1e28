// The chat in a window of its own, in the real windows: the dock starts at the right edge from
// the stored placement; its pop-out button opens the chat window beside the main window and
// narrows the main window by the dock's width; chat pushed by the fake EventSub reaches the chat
// window in order over the chat feed; closing the chat window brings the dock and the width back.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/chat-window.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { invokeInPage, startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, dockPlacement, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { switchToPage, waitForVisiblePage } from "./lib/app-fixture.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const CHANNEL = "1000";
const DOCK_WIDTH = 360;
const MAIN_WIDTH = 1080;

describe("the chat window", () => {
  let twitch;
  let app;
  let session;
  let mainHandle;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    session = app.session;
    mainHandle = await session.windowHandle();
    await waitForChatSubscriptions(twitch);
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  const windows = async () => {
    await session.switchToWindow(mainHandle);
    return Object.fromEntries((await invokeInPage(session, "window.list")).map((window) => [window.label, window]));
  };

  const push = (text, messageId) =>
    twitch.eventSub.sendNotification("channel.chat.message", twitch.events.chatMessage({ chatterId: "2003", text, messageId }));

  test("the stored placement shows the dock at the right edge", async () => {
    assert.equal(await dockPlacement(session), "right");
    assert.equal(await session.execute(`return document.body.className.includes("chat-dock-right");`), true);
    assert.equal((await windows()).main.width, MAIN_WIDTH);
  });

  test("the pop-out button opens the chat window beside the narrowed main window", async () => {
    push("before the pop-out", "w1");
    await waitUntil(async () => (await readDockRows(session)).length === 1, { timeoutMs: 10_000, what: "the first row in the dock" });
    await (await session.findElement("#btn-open-chat-window")).click();

    const shown = await waitUntil(
      async () => {
        const all = await windows();
        return all["chat-window"] && all.main.width === MAIN_WIDTH - DOCK_WIDTH ? all : false;
      },
      { timeoutMs: 15_000, what: "the chat window and the narrowed main window" },
    );
    const main = shown.main;
    const chat = shown["chat-window"];
    assert.equal(chat.title, "Mirvak Chat");
    assert.deepEqual([chat.width, chat.height], [380, 640]);
    // Right of the main window, in the width it gave up.
    assert.deepEqual([chat.x, chat.y], [main.x + main.width, main.y]);
    assert.equal(await dockPlacement(session), null);
    assert.equal(await session.execute(`return document.body.className.includes("chat-dock-");`), false);
    await app.screenshot("popped-out");

    await switchToPage(session, "/chatWindow.html");
    await waitForVisiblePage(session);
    // The history the dashboard stored, under the broadcaster's name; no pop-out button here.
    await waitUntil(async () => (await readDockRows(session)).length === 1, { timeoutMs: 10_000, what: "the history in the chat window" });
    assert.equal(await session.execute(`return document.getElementById("btn-open-chat-window");`), null);
    assert.equal(
      await session.execute(`return document.getElementById("mirvak-chat-channel-label").textContent;`),
      twitch.world.users.find((user) => user.id === "1000").login,
    );
  });

  test("chat pushed by EventSub reaches the chat window in order", async () => {
    for (let n = 1; n <= 5; n++) push(`live ${n}`, `l${n}`);
    const rows = await waitUntil(
      async () => {
        const shown = await readDockRows(session);
        return shown.length >= 6 ? shown : false;
      },
      { timeoutMs: 10_000, what: "five forwarded rows in the chat window" },
    );
    assert.deepEqual(
      rows.map((row) => row.text),
      ["before the pop-out", "live 1", "live 2", "live 3", "live 4", "live 5"],
    );
    assert.equal(
      rows.every((row) => row.buttons === 3),
      true,
    );

    twitch.eventSub.sendNotification(
      "channel.chat.message_delete",
      twitch.events.chatMessageDelete({ targetUserId: "2003", messageId: "l2" }),
    );
    await waitUntil(async () => (await readDockRows(session)).find((row) => row.messageId === "l2")?.text === "[message deleted]", {
      timeoutMs: 10_000,
      what: "the deletion forwarded to the chat window",
    });
    await app.screenshot("chat-window");
  });

  test("the chat window's composer, row buttons and held messages act on their own", async () => {
    await (await session.findElement('.mirvak-chat-message[data-message-id="l3"] button[title="Delete message"]')).click();
    const input = await session.findElement("#mirvak-chat-message-input");
    await input.sendKeys("hello from the chat window");
    await (await session.findElement('#mirvak-chat-composer button[type="submit"]')).click();
    twitch.eventSub.sendNotification(
      "automod.message.hold",
      twitch.events.automodHold({ userId: "2004", text: "held for review", messageId: "held-w" }),
    );
    const approve = await waitUntil(
      async () => (await session.findElements('.mirvak-held-item[data-message-id="held-w"] button:not(.secondary)'))[0] ?? false,
      { timeoutMs: 10_000, what: "the forwarded hold in the chat window" },
    );
    await approve.click();
    await twitch.waitFor(
      () =>
        (twitch.world.deletedMessages.length === 1 &&
          twitch.world.sentMessages.length === 1 &&
          twitch.requests("POST", "/moderation/automod/message").length === 1) ||
        null,
      { what: "the delete, the message and the approval" },
    );
    const [deletion] = twitch.requests("DELETE", "/moderation/chat");
    assert.deepEqual(Object.fromEntries(deletion.query), { broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: "l3" });
    assert.deepEqual(
      twitch.requests("POST", "/chat/messages").map((request) => request.body),
      [{ broadcaster_id: CHANNEL, sender_id: CHANNEL, message: "hello from the chat window" }],
    );
    assert.deepEqual(
      twitch.requests("POST", "/moderation/automod/message").map((request) => request.body),
      [{ user_id: CHANNEL, msg_id: "held-w", action: "ALLOW" }],
    );
    // The sent message comes back through EventSub and the dashboard, like any other.
    await waitUntil(async () => (await readDockRows(session)).some((row) => row.text === "hello from the chat window"), {
      timeoutMs: 10_000,
      what: "the echoed message in the chat window",
    });
    await waitUntil(async () => (await session.findElements(".mirvak-held-item")).length === 0, {
      timeoutMs: 10_000,
      what: "the approved item to go",
    });
    assert.equal((await readDockRows(session)).find((row) => row.messageId === "l3").text, "[message deleted]");
  });

  test("closing the chat window brings the dock back at the right and restores the width", async () => {
    await session.closeWindow();
    await session.switchToWindow(mainHandle);
    await waitUntil(async () => !(await windows())["chat-window"] && (await windows()).main.width === MAIN_WIDTH, {
      timeoutMs: 15_000,
      what: "the chat window gone and the main window widened",
    });
    await waitUntil(async () => (await dockPlacement(session)) === "right", { timeoutMs: 10_000, what: "the dock back at the right" });
    // The dock's list followed the chat while it was hidden, the chat window's own deletion
    // included: Twitch tells of it like any other.
    assert.deepEqual(
      (await readDockRows(session)).map((row) => row.text),
      ["before the pop-out", "live 1", "[message deleted]", "[message deleted]", "live 4", "live 5", "hello from the chat window"],
    );
    await app.screenshot("docked-again");
  });
});
