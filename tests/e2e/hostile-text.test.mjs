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
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";
import { afterNextPaint, showView } from "./lib/app-fixture.mjs";
import { startProductService } from "./lib/productService.mjs";
import { DOCK_RIGHT_SETTINGS, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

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
    const allowedAttributes = new Set(["class", "type", "title", "disabled", "aria-hidden", "aria-label", "aria-description", "data-member-action", "data-user-id", "data-user-name", "data-user-card"]);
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

// A raid target whose Twitch names, stream and image address are hostile; its login is a real
// one, since the service only keeps channels Twitch knows by a valid login.
const HOSTILE_RAID_TARGET = {
  id: "5201",
  login: "raid_hostile",
  display_name: `<img src=x onerror="${run("raid-name")}">`,
  profile_image_url: `x" onerror="${run("raid-image")}`,
};
const HOSTILE_RAID_CHANNEL = {
  title: `<script>${run("raid-title")}</script>`,
  game_name: `"><svg onload="${run("raid-game")}">`,
  broadcaster_language: `<b onclick="${run("raid-language")}">x</b>`,
};

// Official colour schemes as the service's operator could publish them: names, ids and colours
// built to break out of markup, an attribute or a style declaration.
const HOSTILE_SCHEMES = [
  {
    id: `s1" onmouseover="${run("scheme-id")}`,
    nickname: `<img src=x onerror="${run("scheme-name")}">`,
    bgcolor: `#123456;background-image:url(x)`,
    buttoncolor: `"><script>${run("scheme-colour")}</script>`,
    bordercolor: "#ABCDEF",
  },
  { id: "s2", name: `</style><style>*{display:none}</style>`, cellbackground: "expression(alert(1))" },
];

const canary = (session) => session.execute(`return window.${CANARY} === undefined ? null : String(window.${CANARY});`);

describe("hostile text from Twitch in the real window", () => {
  let twitch;
  let service;
  let schemesDir;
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
    for (const user of [...HOSTILE_VIEWERS, ...HOSTILE_MODERATORS, HOSTILE_RAID_TARGET]) twitch.addUser(user);
    twitch.world.channels[HOSTILE_RAID_TARGET.id] = { ...twitch.world.channels["3001"], broadcaster_id: HOSTILE_RAID_TARGET.id, ...HOSTILE_RAID_CHANNEL };
    twitch.world.streams[HOSTILE_RAID_TARGET.id] = { viewer_count: 9 };
    schemesDir = await mkdtemp(join(tmpdir(), "mirvak-e2e-schemes-"));
    await writeFile(join(schemesDir, "official.json"), JSON.stringify(HOSTILE_SCHEMES));
    service = await startProductService(twitch, ["--official-schemes", join(schemesDir, "official.json")]);
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
    if (schemesDir) await rm(schemesDir, { recursive: true, force: true });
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
    assert.equal(await waitForAppDialog(session), `Ban ${target.display_name} from your channel?`);
    await answerAppDialog(session, false);
    assert.equal(await banButton.text(), "BAN");
    assert.equal(twitch.requests("POST", "/moderation/bans").length, before, "Cancel sends no ban");

    await banButton.click();
    await waitForAppDialog(session);
    await answerAppDialog(session, true);
    await waitUntil(async () => (await (await session.findElement("#status-server")).text()) === `${target.display_name} has been banned.`, {
      timeoutMs: 10_000,
      what: "the ban's status message",
    });
    assert.deepEqual(twitch.requests("POST", "/moderation/bans").slice(before).map((request) => request.body.data.user_id), [target.id]);
    assert.equal(await canary(session), null);
  });

  test("the stream title, category and tags fill the form as plain text", async () => {
    await showView(session, "stream");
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
      const allowedAttributes = new Set(["class", "type", "title", "aria-label", "src", "alt", "style", "data-message-id", "data-row-id", "data-chatter-id", "role", "tabindex", "aria-keyshortcuts"]);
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

  test("a raid target's names, stream and image address from Twitch show literally in both raid lists", async () => {
    await showView(session, "raid");
    await (await session.findElement("#input-raid-target")).sendKeys(HOSTILE_RAID_TARGET.login);
    await (await session.findElement('#raid-target-form button[type="submit"]')).click();
    // The texts of the leaf lines, the image and the remove button, and anything the text smuggled in.
    const readRaidLists = () =>
      session.execute(`
        const texts = (root) => [...root.querySelectorAll("strong, div")].filter((e) => e.children.length === 0 && !/avatar/.test(e.className)).map((e) => e.textContent);
        const config = document.getElementById("raid-config-targets");
        const main = document.getElementById("raid-targets");
        const stray = [];
        const allowedTags = new Set(["ARTICLE", "DIV", "STRONG", "SPAN", "BUTTON", "IMG"]);
        const allowedAttributes = new Set(["class", "type", "title", "disabled", "aria-label", "aria-description", "src", "alt", "data-raid-target", "data-target-user-id", "data-target-login"]);
        for (const root of [config, main]) {
          for (const element of root.querySelectorAll("*")) {
            if (!allowedTags.has(element.tagName)) stray.push(element.tagName);
            for (const attribute of element.attributes) if (!allowedAttributes.has(attribute.name)) stray.push(element.tagName + "[" + attribute.name + "]");
          }
        }
        return {
          config: texts(config),
          main: texts(main),
          // The hostile address never loads: the neutral avatar stands in, in both lists.
          avatars: [...document.querySelectorAll(".raid-config-avatar, #raid-targets .raid-avatar")].map((e) => e.innerHTML),
          remove: config.querySelector(".raid-target-remove")?.dataset.raidTarget ?? null,
          stray,
        };`);
    const name = HOSTILE_RAID_TARGET.display_name.toUpperCase();
    const lists = await waitUntil(
      async () => {
        const read = await readRaidLists();
        // Saved, and shown live on MAIN with its line and title. Until Twitch has answered, the
        // saved target is offline and MAIN shows its three-line "no live targets" entry instead.
        return read.remove !== null && read.main.length === 3 && read.main[0] === name ? read : false;
      },
      { timeoutMs: 20_000, what: "the hostile raid target, live" },
    );
    await afterNextPaint(session);
    await new Promise((resolve) => setTimeout(resolve, 1_000));

    const line = `${HOSTILE_RAID_CHANNEL.game_name} · ${HOSTILE_RAID_CHANNEL.broadcaster_language.toUpperCase()} · 9 viewers`;
    assert.deepEqual(lists.config.slice(0, 3), [name, line, HOSTILE_RAID_CHANNEL.title]);
    assert.deepEqual(lists.main, [name, line, HOSTILE_RAID_CHANNEL.title]);
    await waitUntil(async () => JSON.stringify((await readRaidLists()).avatars) === JSON.stringify(["?", "?"]), {
      timeoutMs: 5_000,
      what: "the neutral avatar in place of the image that cannot load",
    });
    assert.equal(lists.remove, HOSTILE_RAID_TARGET.login);
    assert.deepEqual(lists.stray, []);
    assert.equal(await canary(session), null, "an injected handler or script ran");
    await app.screenshot("raid-lists");
  });

  test("scheme names, ids and colours from the service show as text in the gallery and only checked colours reach a style", async () => {
    await showView(session, "settings");
    // Opening the gallery loads the catalog again and redraws the cards. The status is emptied
    // first, so its final text tells that this load, not the one start-up began, has ended and
    // no redraw can come between finding a card and clicking it.
    await session.execute(`document.getElementById("theme-gallery-status").textContent = "";`);
    await (await session.findElement("#btn-open-theme-gallery")).click();
    await waitUntil(
      async () =>
        (await session.execute(`return document.getElementById("theme-gallery-status").textContent;`)) ===
        "Official and personal schemes loaded from Mirvak.",
      { timeoutMs: 15_000, what: "the gallery's own load to end" },
    );
    const readGallery = () =>
      session.execute(`
        const grid = document.getElementById("official-scheme-gallery");
        const stray = [];
        const allowedTags = new Set(["ARTICLE", "DIV", "SPAN", "BUTTON"]);
        const allowedAttributes = new Set(["class", "type", "style", "data-use-scheme"]);
        for (const element of grid.querySelectorAll("*")) {
          if (!allowedTags.has(element.tagName)) stray.push(element.tagName);
          for (const attribute of element.attributes) if (!allowedAttributes.has(attribute.name)) stray.push(element.tagName + "[" + attribute.name + "]");
        }
        return {
          names: [...grid.querySelectorAll(".scheme-card-name")].map((name) => name.textContent),
          ids: [...grid.querySelectorAll("[data-use-scheme]")].map((button) => button.dataset.useScheme),
          styles: [...grid.querySelectorAll(".scheme-thumbnail")].map((thumbnail) => thumbnail.getAttribute("style")),
          stray,
        };`);
    const gallery = await waitUntil(async () => {
      const read = await readGallery();
      return read.names.length === HOSTILE_SCHEMES.length ? read : false;
    }, {
      timeoutMs: 15_000,
      what: "the hostile schemes in the gallery",
    });
    assert.deepEqual(gallery.names, [`<IMG SRC=X ONERROR="${run("scheme-name").toUpperCase()}">`, "</STYLE><STYLE>*{DISPLAY:NONE}</STYLE>"]);
    assert.deepEqual(gallery.ids, HOSTILE_SCHEMES.map((scheme) => scheme.id));
    assert.deepEqual(gallery.stray, []);
    for (const style of gallery.styles) {
      for (const declaration of style.split(";").map((part) => part.trim()).filter(Boolean)) {
        assert.match(declaration, /^--scheme-[a-z-]+: #[0-9a-fA-F]{6}$/, `thumbnail style ${style}`);
      }
    }

    await waitUntil(
      () =>
        session
          .findElement('#official-scheme-gallery [data-use-scheme^="s1"]')
          .then((button) => button.click())
          .then(() => true, () => false),
      { timeoutMs: 10_000, what: "a click on the hostile scheme's USE" },
    );
    // Waits for the label; on a timeout the message carries the label and the gallery status seen last.
    let seen;
    await waitUntil(
      async () => {
        seen = await session.execute(`return {
          label: document.getElementById("selected-scheme-name").textContent,
          status: document.getElementById("theme-gallery-status").textContent,
        };`);
        return seen.label === `Current Scheme: ${HOSTILE_SCHEMES[0].nickname}`;
      },
      { timeoutMs: 10_000, what: "the hostile scheme chosen" },
    ).catch((error) => {
      throw new Error(`${error.message}; seen: ${JSON.stringify(seen)}`);
    });
    const root = await session.execute(`
      const style = getComputedStyle(document.documentElement);
      return ["--bg-color", "--accent-color", "--border-color"].map((name) => style.getPropertyValue(name).trim());`);
    assert.deepEqual(root, ["#11151e", "#c04567", "#ABCDEF"]);
    await afterNextPaint(session);
    assert.equal(await canary(session), null, "an injected handler or script ran");
    await (await session.findElement("#btn-close-theme-gallery")).click();
  });
});
