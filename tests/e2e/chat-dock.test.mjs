// The live chat dock in the real window, fed by the fake EventSub: messages appear in order and
// a second delivery of one shows once; the composer, the row buttons (a timeout among them) and the Held Messages
// buttons reach the fake Helix with Twitch's bodies; the chat comes back after a restart.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/chat-dock.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, dockPlacement, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const CHANNEL = "1000";

describe("the chat dock in the real window", () => {
  let twitch;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    session = app.session;
    await waitForChatSubscriptions(twitch);
    assert.equal(await dockPlacement(session), "right");
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  const push = (text, messageId, chatterId = "2003") =>
    twitch.eventSub.sendNotification("channel.chat.message", twitch.events.chatMessage({ chatterId, text, messageId }));

  const rowsWhen = (check, what) =>
    waitUntil(
      async () => {
        const rows = await readDockRows(session);
        return check(rows) ? rows : false;
      },
      { timeoutMs: 10_000, what },
    );

  test("messages pushed by EventSub appear in order, and a second delivery of one shows once", async () => {
    for (let n = 1; n <= 5; n++) push(`message ${n}`, `m${n}`);
    push("message 3", "m3"); // delivered again, as around a reconnect
    push("after the repeat", "m6", "2004");
    const rows = await rowsWhen((shown) => shown.length >= 6, "six rows");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(
      (await readDockRows(session)).map((row) => `${row.author}: ${row.text}`),
      [...[1, 2, 3, 4, 5].map((n) => `ViewerVal: message ${n}`), "Newbie_Nick: after the repeat"],
    );
    assert.equal(
      rows.every((row) => row.buttons === 3),
      true,
    );
    await app.screenshot("messages");
  });

  test("the composer sends as the broadcaster and the message comes back into the dock", async () => {
    const input = await session.findElement("#mirvak-chat-message-input");
    await input.sendKeys("hello from the dock");
    await (await session.findElement('#mirvak-chat-composer button[type="submit"]')).click();
    await twitch.waitFor(() => twitch.world.sentMessages.length === 1 || null, { what: "the sent message" });
    assert.deepEqual(
      twitch.requests("POST", "/chat/messages").map((request) => request.body),
      [{ broadcaster_id: CHANNEL, sender_id: CHANNEL, message: "hello from the dock" }],
    );
    await rowsWhen((rows) => rows.some((row) => row.text === "hello from the dock"), "the echoed message");
    assert.equal(await input.property("value"), "");
  });

  test("a delete and a warn (its reason confirmed in the question) from a row reach Helix with Twitch's bodies", async () => {
    await (await session.findElement('.mirvak-chat-message[data-message-id="m2"] button[title="Delete message"]')).click();
    await (await session.findElement('.mirvak-chat-message[data-message-id="m4"] button[title="Warn user"]')).click();
    assert.match(await waitForAppDialog(session), /must acknowledge it/);
    await answerAppDialog(session, true);
    await twitch.waitFor(() => (twitch.world.deletedMessages.length === 1 && twitch.world.warnings.length === 1) || null, {
      what: "the delete and the warning",
    });
    const [deletion] = twitch.requests("DELETE", "/moderation/chat");
    assert.deepEqual(Object.fromEntries(deletion.query), { broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: "m2" });
    const [warning] = twitch.requests("POST", "/moderation/warnings");
    assert.deepEqual(Object.fromEntries(warning.query), { broadcaster_id: CHANNEL, moderator_id: CHANNEL });
    assert.deepEqual(warning.body, { data: { user_id: "2003", reason: "Please review the chat rules." } });
    const rows = await rowsWhen(
      (shown) =>
        shown.find((row) => row.messageId === "m2")?.text === "[message deleted]" &&
        shown.find((row) => row.messageId === "m4")?.warned === 1,
      "the deleted and warned marks",
    );
    assert.equal(rows.find((row) => row.messageId === "m2").buttons, 0);
  });

  test("a timeout from a row asks how long and why, reaches Helix and says what happened", async () => {
    await (await session.findElement('.mirvak-chat-message[data-message-id="m6"] button[title="Timeout user"]')).click();
    assert.match(await waitForAppDialog(session), /^Newbie_Nick will not be able to chat/);
    // The question opens at the length, so the keyboard starts where the choice is.
    assert.equal(await session.execute("return document.activeElement.id;"), "app-dialog-field-duration");
    await (await session.findElement('#app-dialog-field-duration option[value="3600"]')).click();
    await (await session.findElement("#app-dialog-field-reason")).sendKeys("spam links");
    await answerAppDialog(session, true);
    await twitch.waitFor(() => twitch.requests("POST", "/moderation/bans").length === 1 || null, { what: "the timeout" });
    const [timeout] = twitch.requests("POST", "/moderation/bans");
    assert.deepEqual(Object.fromEntries(timeout.query), { broadcaster_id: CHANNEL, moderator_id: CHANNEL });
    assert.deepEqual(timeout.body, { data: { user_id: "2004", duration: 3600, reason: "spam links" } });
    await waitUntil(async () => (await (await session.findElement("#mirvak-chat-status")).text()) === "Newbie_Nick timed out for 1 hour.", {
      timeoutMs: 5_000,
      what: "the dock's status line",
    });
  });

  test("a held message is allowed and another denied with the Held Messages buttons", async () => {
    const hold = (messageId, text) =>
      twitch.eventSub.sendNotification("automod.message.hold", twitch.events.automodHold({ userId: "2004", text, messageId }));
    hold("held-1", "first held");
    hold("held-1", "first held"); // a second delivery
    hold("held-2", "second held");
    const items = () =>
      session.execute(
        `return [...document.querySelectorAll("#mirvak-held-queue-list .mirvak-held-item")].map((item) => item.dataset.messageId);`,
      );
    await waitUntil(async () => (await items()).length === 2, { timeoutMs: 10_000, what: "two held items" });
    assert.deepEqual(await items(), ["held-1", "held-2"]);
    await app.screenshot("held");

    await (await session.findElement('.mirvak-held-item[data-message-id="held-1"] button:not(.secondary)')).click();
    await waitUntil(async () => (await items()).length === 1, { timeoutMs: 10_000, what: "the approved item to go" });
    await (await session.findElement('.mirvak-held-item[data-message-id="held-2"] button.secondary')).click();
    await waitUntil(async () => (await items()).length === 0, { timeoutMs: 10_000, what: "the denied item to go" });
    assert.deepEqual(
      twitch.requests("POST", "/moderation/automod/message").map((request) => request.body),
      [
        { user_id: CHANNEL, msg_id: "held-1", action: "ALLOW" },
        { user_id: CHANNEL, msg_id: "held-2", action: "DENY" },
      ],
    );
    assert.equal(await session.execute(`return document.getElementById("mirvak-held-queue-wrap").classList.contains("hidden");`), true);
  });

  test("after a restart the dock shows the stored chat with its marks", async () => {
    // Messages are kept; notices (the timeout Twitch told of) belong to the session that saw them.
    const messagesOf = async (shown) => (await readDockRows(shown)).filter((row) => row.messageId !== null);
    const before = await messagesOf(session);
    await app.restart();
    session = app.session;
    await waitUntil(async () => (await messagesOf(app.session)).length === before.length, {
      timeoutMs: 30_000,
      what: "the history in the dock",
    });
    const after = await messagesOf(app.session);
    assert.deepEqual(
      after.map(({ messageId, text, warned }) => ({ messageId, text, warned })),
      before.map(({ messageId, text, warned }) => ({ messageId, text, warned })),
    );
  });
});
