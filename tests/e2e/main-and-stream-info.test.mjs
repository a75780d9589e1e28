// The connected dashboard in the real window against the fake Twitch: the MAIN view's roster
// and counters as Twitch's data makes them, a ban asked with a real click and confirmed in the
// real confirmation dialog, PANIC locking the chat down and lifting it again, and a STREAM INFO
// save whose tags Twitch's moderation check partly refuses.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/main-and-stream-info.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { showView } from "./lib/app-fixture.mjs";
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";

// What a grid shows, read in one script so the picture is consistent.
const readGrid = (session, gridId) =>
  session.execute(
    `return [...document.getElementById(arguments[0]).children].map((card) => ({
       name: card.querySelector(".member-name")?.textContent ?? null,
       classes: card.className,
       label: card.querySelector(".streamer-label")?.textContent ?? null,
       badges: [...card.querySelectorAll(".member-badge")].map((b) => b.textContent + " " + b.title),
       buttons: [...card.querySelectorAll("button:not(.member-name-button)")].map((b) =>
         b.textContent + (b.disabled ? " (disabled: " + b.title + ")" : "") + (b.dataset.memberAction ? " " + b.dataset.memberAction : "")),
     }));`,
    gridId,
  );

const readCounters = (session) =>
  session.execute(
    `const text = (id) => document.getElementById(id).textContent;
     return { viewers: text("stat-chatters-count"), mods: text("stat-mods-count"), subs: text("stat-subs-count"),
              followers: text("stat-followers-count"), modHeading: text("moderator-heading-count") };`,
  );

const readModeButtons = (session) =>
  session.execute(
    `return [...document.querySelectorAll(".mode-toggle, .panic-button")].map((b) =>
       b.textContent.trim() + (b.classList.contains("active") ? " [active]" : ""));`,
  );

describe("MAIN and STREAM INFO views connected to Twitch", () => {
  let twitch;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch);
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  test("the roster shows the channel's viewers and moderators with their markers and the four counters", async () => {
    // The markers need the subscriber and follower lists, read by their own refresh.
    const viewers = await waitUntil(
      async () => {
        const grid = await readGrid(session, "viewer-cards");
        return grid.some((card) => card.badges.length > 0) ? grid : false;
      },
      { timeoutMs: 15_000, what: "viewer cards with markers" },
    );
    assert.deepEqual(viewers, [
      { name: "• Streamer", classes: "member-card streamer", label: "STREAMER", badges: [], buttons: [] },
      {
        name: "• VipVictor",
        classes: "member-card",
        label: null,
        badges: ["♦ VIP"],
        buttons: ["BAN ban", "+MOD (disabled: Remove VIP status before this viewer can be made a moderator)", "\u2212VIP remove-vip"],
      },
      { name: "• ViewerVal", classes: "member-card", label: null, badges: ["♥ Subscribed"], buttons: ["BAN ban", "+MOD add-mod", "+VIP add-vip"] },
      {
        name: "• Newbie_Nick",
        classes: "member-card",
        label: null,
        badges: ["+ Not following the channel"],
        buttons: ["BAN ban", "+MOD add-mod", "+VIP add-vip"],
      },
    ]);
    assert.deepEqual(await readGrid(session, "moderator-cards"), [
      // Two-column layout with one moderator: the filler card closes the row.
      { name: "• ModMaria", classes: "member-card mod", label: null, badges: [], buttons: ["-MOD remove-mod"] },
      { name: null, classes: "member-card member-card-empty", label: null, badges: [], buttons: [] },
    ]);
    assert.deepEqual(await readCounters(session), { viewers: "4", mods: "1", subs: "1", followers: "3", modHeading: "1" });
    await app.screenshot("roster");
  });

  test("a ban confirmed in the real dialog reaches Twitch and the banned viewer leaves the roster", async () => {
    // Twitch drops a banned user from the chatters; the fake answers the ban slowly enough to
    // make that change before the dashboard's refresh reads the chatters again.
    twitch.failNext({ method: "POST", path: "/helix/moderation/bans", delayMs: 400 });
    const banButton = await session.findElement('#viewer-cards button[data-member-action="ban"][data-user-id="2004"]');
    await banButton.click();
    assert.equal(await waitForAppDialog(session), "Ban Newbie_Nick from your channel?");
    await answerAppDialog(session, true);

    const ban = await twitch.waitForRequest((request) => request.method === "POST" && request.path === "/helix/moderation/bans", {
      timeoutMs: 10_000,
    });
    twitch.world.chatters["1000"] = twitch.world.chatters["1000"].filter((id) => id !== "2004");
    assert.equal(ban.query.get("broadcaster_id"), "1000");
    assert.equal(ban.query.get("moderator_id"), "1000");
    assert.deepEqual(ban.body, { data: { user_id: "2004", reason: "No reason provided" } });

    await waitUntil(async () => (await session.findElements('#viewer-cards [data-user-id="2004"]')).length === 0, {
      timeoutMs: 15_000,
      what: "the banned viewer's card to go",
    });
    assert.deepEqual(
      (await readGrid(session, "viewer-cards")).map((card) => card.name),
      ["• Streamer", "• VipVictor", "• ViewerVal", null],
      "the others stay, with a filler card closing the two-column grid",
    );
    assert.equal((await readCounters(session)).viewers, "3");
    assert.equal(await (await session.findElement("#status-server")).text(), "Newbie_Nick has been banned.");
    assert.deepEqual(twitch.world.bans["1000"].map((entry) => entry.user_id), ["2004"]);
  });

  test("PANIC switches all four restrictions on at Twitch and on the buttons, and a second press lifts them", async () => {
    const before = twitch.requests("PATCH", "/chat/settings").length;
    const panic = await session.findElement(".panic-button");

    await panic.click();
    await waitUntil(async () => (await readModeButtons(session)).at(-1) === "PANIC OFF [active]", {
      timeoutMs: 10_000,
      what: "PANIC to show its engaged state",
    });
    assert.deepEqual(await readModeButtons(session), [
      "Emote-only: ON [active]",
      "Followers-only: ON [active]",
      "Subscribers-only: ON [active]",
      "Slow mode: ON [active]",
      "PANIC OFF [active]",
    ]);
    const engage = twitch.requests("PATCH", "/chat/settings")[before];
    assert.deepEqual(engage.body, { emote_mode: true, follower_mode: true, subscriber_mode: true, slow_mode: true, slow_mode_wait_time: 30 });
    assert.equal(engage.query.get("broadcaster_id"), "1000");
    assert.equal(engage.query.get("moderator_id"), "1000");
    assert.deepEqual(
      pick(twitch.world.chatSettings["1000"], ["emote_mode", "follower_mode", "subscriber_mode", "slow_mode", "slow_mode_wait_time"]),
      { emote_mode: true, follower_mode: true, subscriber_mode: true, slow_mode: true, slow_mode_wait_time: 30 },
    );
    await app.screenshot("panic-engaged");

    await panic.click();
    await waitUntil(async () => (await readModeButtons(session)).at(-1) === "PANIC", { timeoutMs: 10_000, what: "PANIC to be lifted" });
    assert.deepEqual(await readModeButtons(session), ["Emote-only: OFF", "Followers-only: OFF", "Subscribers-only: OFF", "Slow mode: OFF", "PANIC"]);
    assert.deepEqual(twitch.requests("PATCH", "/chat/settings")[before + 1].body, {
      emote_mode: false,
      follower_mode: false,
      subscriber_mode: false,
      slow_mode: false,
    });
    assert.deepEqual(pick(twitch.world.chatSettings["1000"], ["emote_mode", "follower_mode", "subscriber_mode", "slow_mode"]), {
      emote_mode: false,
      follower_mode: false,
      subscriber_mode: false,
      slow_mode: false,
    });
  });

  test("a save whose tags partly fail Twitch's moderation check is sent again without them and says which were dropped", async () => {
    await showView(session, "stream");
    const title = await session.findElement("#stream-title");
    await waitUntil(async () => (await title.property("value")) === "Chill stream", {
      timeoutMs: 10_000,
      what: "the form to show the channel's title",
    });
    twitch.world.refusedTags = ["badword", "slur2"];
    const before = twitch.requests("PATCH", "/channels").length;

    await title.clear();
    await title.sendKeys("Cozy evening");
    const tags = await session.findElement("#stream-tags");
    await tags.clear();
    await tags.sendKeys("Cozy, BadWord, Chill, Slur2");
    await (await session.findElement("#btn-save-stream-info")).click();

    assert.equal(await waitForAppDialog(session), "Stream info saved, but Twitch rejected the tag(s): BadWord, Slur2");
    await answerAppDialog(session, true);

    const patches = twitch.requests("PATCH", "/channels").slice(before);
    assert.deepEqual(
      patches.map((request) => request.body.tags),
      [
        ["Cozy", "BadWord", "Chill", "Slur2"],
        ["Cozy", "Chill"],
      ],
    );
    assert.equal(patches[1].body.title, "Cozy evening");
    assert.deepEqual(pick(twitch.world.channels["1000"], ["title", "tags"]), { title: "Cozy evening", tags: ["Cozy", "Chill"] });
    // After the save the form is read back from Twitch.
    await waitUntil(async () => (await tags.property("value")) === "Cozy, Chill", { timeoutMs: 10_000, what: "the kept tags in the field" });
    assert.equal(await title.property("value"), "Cozy evening");
    const saveButton = await session.findElement("#btn-save-stream-info");
    assert.equal(await saveButton.text(), "SAVE STREAM INFO");
    assert.equal(await saveButton.enabled(), true);
  });
});

function pick(record, keys) {
  return Object.fromEntries(keys.map((key) => [key, record?.[key]]));
}
