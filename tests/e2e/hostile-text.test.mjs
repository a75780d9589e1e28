// Names, IDs, a stream title, a category and tags from Twitch are outside text: in the real
// window, text built to break out of markup or an attribute must show as the very characters it
// is, and nothing in it may run. Every payload sets the same canary global if it ever executes,
// so "no script ran" is one check, and the cards are searched for any element or attribute the
// text could have smuggled in.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/hostile-text.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { afterNextPaint } from "./lib/app-fixture.mjs";
import { placeDockRight, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";

const CANARY = "__mirvakHostileCanary";
const run = (mark) => `window.${CANARY}='${mark}'`;

// Viewers and moderators as the fake's users; a blank display name makes the card fall back to
// the login, so the login is hostile there.
const HOSTILE_VIEWERS = [
  { id: "5001", login: "scripter", display_name: `<script>${run("script")}</script>` },
  { id: "5002", login: "imager", display_name: `<img src=x onerror="${run("img")}">` },
  { id: "5003", login: "closer", display_name: `"><svg onload="${run("svg")}"><a x="` },
  { id: "5004", login: "apostrophe", display_name: `' autofocus onfocus='${run("apostrophe")}' x='` },
  { id: "5005", login: "entities", display_name: "&lt;b&gt;not bold&lt;/b&gt; &amp; &#39;x&#39;" },
  { id: "5006", login: `<b onmouseover="${run("login")}">login</b>`, display_name: "" },
  { id: `5007" data-x="1" onclick="${run("id")}`, login: "quoted_id", display_name: `Tom & "Jerry" <3` },
];
const HOSTILE_MODERATORS = [
  { id: "5101", login: "framer", display_name: `<iframe srcdoc="<script>parent.${CANARY}='iframe'</script>"></iframe>` },
  { id: "5102", login: "styler", display_name: `<style>*{display:none}</style><u>underlined</u>` },
];
const BROADCASTER_NAME = `</span><script>${run("broadcaster")}</script><span>`;
const VIP_ID = "5002";
const CHANNEL = {
  title: `</textarea>"><script>${run("title")}</script>`,
  game_id: `<img src=x onerror=${run("game-id")}>`,
  game_name: `<b>Just</b> "Chatting" & more`,
  tags: [`<img src=x onerror=${run("tag")}>`, "&lt;b&gt;", `"'><`],
};

/** The texts every card shows, its action buttons' data and whatever the grids hold besides. */
const readRoster = (session) =>
  session.execute(`
    const cards = (id) => [...document.querySelectorAll("#" + id + " article")].map((card) => ({
      name: card.querySelector(".member-name").textContent,
      buttons: [...card.querySelectorAll("button[data-member-action]")].map((b) => ({
        action: b.dataset.memberAction, id: b.getAttribute("data-user-id"), name: b.getAttribute("data-user-name"),
      })),
    }));
    return { viewers: cards("viewer-cards"), moderators: cards("moderator-cards") };`);

// Only these tags and attributes belong in a card; anything else came from the text.
const readStrayMarkup = (session) =>
  session.execute(`
    const allowedTags = new Set(["ARTICLE", "SPAN", "BUTTON", "DIV"]);
    const allowedAttributes = new Set(["class", "type", "title", "disabled", "aria-hidden", "data-member-action", "data-user-id", "data-user-name"]);
    const stray = [];
    for (const root of [document.getElementById("viewer-cards"), document.getElementById("moderator-cards"), document.getElementById("view-stream")]) {
      for (const element of root.querySelectorAll("*")) {
        if (root.id !== "view-stream" && !allowedTags.has(element.tagName)) stray.push(element.tagName);
        for (const attribute of element.attributes) {
          if (attribute.name.startsWith("on") || (root.id !== "view-stream" && !allowedAttributes.has(attribute.name))) {
            stray.push(element.tagName + "[" + attribute.name + "]");
          }
        }
      }
    }
    return stray;`);

const canary = (session) => session.execute(`return window.${CANARY} === undefined ? null : String(window.${CANARY});`);

describe("hostile text from Twitch in the real window", () => {
  let twitch;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp({
      world(world) {
        world.users.find((user) => user.id === "1000").display_name = BROADCASTER_NAME;
        world.chatters["1000"] = ["1000", ...HOSTILE_VIEWERS.map((user) => user.id), ...HOSTILE_MODERATORS.map((user) => user.id)];
        world.moderators["1000"] = HOSTILE_MODERATORS.map((user) => user.id);
        world.vips["1000"] = [VIP_ID];
        Object.assign(world.channels["1000"], CHANNEL);
      },
    });
    for (const user of [...HOSTILE_VIEWERS, ...HOSTILE_MODERATORS]) twitch.addUser(user);
    app = await startConnectedApp(twitch);
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("names and IDs in the roster show literally and nothing in them runs or becomes markup", async () => {
    await waitUntil(async () => (await readRoster(session)).moderators.length === HOSTILE_MODERATORS.length, {
      timeoutMs: 15_000,
      what: "the moderator cards",
    });
    // Let an injected image fail to load and a frame run its script, had either been created.
    await afterNextPaint(session);
    await new Promise((resolve) => setTimeout(resolve, 1_000));

    const roster = await readRoster(session);
    assert.deepEqual(
      roster.viewers.map((card) => card.name),
      [`• ${BROADCASTER_NAME}`, ...HOSTILE_VIEWERS.map((user) => `• ${user.display_name || user.login}`)],
    );
    for (const [index, user] of HOSTILE_VIEWERS.entries()) {
      const shownName = user.display_name || user.login;
      const actions = user.id === VIP_ID ? ["ban", "remove-vip"] : ["ban", "add-mod", "add-vip"];
      assert.deepEqual(
        roster.viewers[index + 1].buttons,
        actions.map((action) => ({ action, id: user.id, name: shownName })),
        `the buttons of ${JSON.stringify(shownName)}`,
      );
    }
    assert.deepEqual(
      roster.moderators,
      HOSTILE_MODERATORS.map((user) => ({
        name: `• ${user.display_name}`,
        buttons: [{ action: "remove-mod", id: user.id, name: user.display_name }],
      })),
    );
    assert.deepEqual(await readStrayMarkup(session), []);
    assert.equal(await canary(session), null, "an injected handler or script ran");
    await app.screenshot("roster");
  });

  test("the ban question and the status line repeat a hostile name unaltered", async () => {
    const target = HOSTILE_VIEWERS[1];
    const before = twitch.requests("POST", "/moderation/bans").length;
    const banButton = await session.findElement(`#viewer-cards button[data-member-action="ban"][data-user-id="${target.id}"]`);

    await banButton.click();
    assert.equal(await session.waitForAlert(), `Ban ${target.display_name} from your channel?`);
    await session.dismissAlert();
    assert.equal(await banButton.text(), "BAN");
    assert.equal(twitch.requests("POST", "/moderation/bans").length, before, "Cancel sends no ban");

    await banButton.click();
    await session.waitForAlert();
    await session.acceptAlert();
    await waitUntil(async () => (await (await session.findElement("#status-server")).text()) === `${target.display_name} has been banned.`, {
      timeoutMs: 10_000,
      what: "the ban's status message",
    });
    assert.deepEqual(twitch.requests("POST", "/moderation/bans").slice(before).map((request) => request.body.data.user_id), [target.id]);
    assert.equal(await canary(session), null);
  });

  test("the stream title, category and tags fill the form as plain text", async () => {
    await (await session.findElement('#dashboard-nav .nav-button[data-view="stream"]')).click();
    const form = await waitUntil(
      async () => {
        const values = await session.execute(`
          const value = (id) => document.getElementById(id).value;
          return { title: value("stream-title"), game: value("stream-game"), tags: value("stream-tags"),
                   gameId: document.getElementById("stream-game-id").textContent };`);
        return values.title === "" ? false : values;
      },
      { timeoutMs: 10_000, what: "the form to load" },
    );
    assert.deepEqual(form, {
      title: CHANNEL.title,
      game: CHANNEL.game_name,
      tags: CHANNEL.tags.join(", "),
      gameId: `(GAME ID: ${CHANNEL.game_id})`,
    });
    await afterNextPaint(session);
    assert.deepEqual(await readStrayMarkup(session), []);
    assert.equal(await canary(session), null);
  });
  test("chat in the dock shows hostile text, names, colours and emote ids literally and runs nothing", async () => {
    await waitForChatSubscriptions(twitch);
    await placeDockRight(session);
    const hostileText = `<img src=x onerror="${run("chat-text")}"><b>bold</b>`;
    const messages = HOSTILE_VIEWERS.map((user, index) =>
      twitch.events.chatMessage({
        chatterId: user.id,
        text: hostileText,
        messageId: `hostile-${index}`,
        color: index % 2 ? `red;background:url(x)" onmouseover="${run("colour")}` : "#1E90FF",
        fragments: [
          { type: "text", text: hostileText, cheermote: null, emote: null, mention: null },
          { type: "emote", text: `"><script>${run("emote-alt")}</script>`, cheermote: null, mention: null, emote: { id: `x" onerror="${run("emote-id")}`, emote_set_id: "0" } },
        ],
      }),
    );
    for (const event of messages) twitch.eventSub.sendNotification("channel.chat.message", event);
    twitch.eventSub.sendNotification("channel.ban", twitch.events.ban({ userId: HOSTILE_VIEWERS[0].id, moderatorId: HOSTILE_MODERATORS[0].id }));
    twitch.eventSub.sendNotification("automod.message.hold", twitch.events.automodHold({ userId: HOSTILE_VIEWERS[2].id, text: hostileText, messageId: "hostile-held" }));
    const banNotice = `${HOSTILE_MODERATORS[0].display_name} has banned ${HOSTILE_VIEWERS[0].display_name}.`;
    await waitUntil(
      async () => {
        const shown = await readDockRows(session);
        return shown.filter((row) => row.messageId?.startsWith("hostile-")).length === messages.length && shown.at(-1)?.text === banNotice;
      },
      { timeoutMs: 15_000, what: "the hostile chat and the ban notice in the dock" },
    );
    await waitUntil(async () => (await session.execute(`return document.querySelectorAll("#mirvak-held-queue-list .mirvak-held-item").length;`)) === 1, {
      timeoutMs: 10_000,
      what: "the hostile held message",
    });
    await afterNextPaint(session);
    await new Promise((resolve) => setTimeout(resolve, 1_000));

    const rows = await readDockRows(session);
    const chatRows = rows.filter((row) => row.messageId?.startsWith("hostile-"));
    assert.deepEqual(chatRows.map((row) => row.author), HOSTILE_VIEWERS.map((user) => user.display_name || user.login));
    for (const row of chatRows) assert.equal(row.text, hostileText);
    assert.equal(rows.at(-1).text, banNotice);
    const dock = await session.execute(`
      const list = document.getElementById("mirvak-chat-message-list");
      const held = document.getElementById("mirvak-held-queue-list");
      const stray = [];
      const allowedTags = new Set(["DIV", "SPAN", "BUTTON", "IMG"]);
      const allowedAttributes = new Set(["class", "type", "title", "src", "alt", "style", "data-message-id", "data-row-id", "data-chatter-id"]);
      for (const root of [list, held]) {
        for (const element of root.querySelectorAll("*")) {
          if (!allowedTags.has(element.tagName) || (element.tagName === "IMG" && element.className !== "mirvak-chat-emote")) stray.push(element.tagName);
          for (const attribute of element.attributes) if (!allowedAttributes.has(attribute.name)) stray.push(element.tagName + "[" + attribute.name + "]");
        }
      }
      return {
        stray,
        styles: [...list.querySelectorAll(".mirvak-chat-message-author")].map((author) => author.getAttribute("style")),
        emotes: [...list.querySelectorAll("img.mirvak-chat-emote")].map((image) => image.getAttribute("src")),
        held: [...held.querySelectorAll(".mirvak-held-item-text")].map((line) => line.textContent),
      };`);
    assert.deepEqual(dock.stray, []);
    // Only the real colour reached a style.
    assert.deepEqual(dock.styles, HOSTILE_VIEWERS.map((_, index) => (index % 2 ? null : "color: rgb(30, 144, 255);")));
    for (const src of dock.emotes) assert.match(src, /\/emoticons\/v2\/x%22%20onerror%3D%22[^/]*\/default\/dark\/1\.0$/);
    assert.deepEqual(dock.held, [`${HOSTILE_VIEWERS[2].display_name}: ${hostileText}`]);
    assert.equal(await canary(session), null, "an injected handler or script ran");
    await app.screenshot("chat-dock");
  });
});
