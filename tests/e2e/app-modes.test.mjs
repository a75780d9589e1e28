// The operating modes in the real window, against the fake Twitch and the real product service:
// switching to moderator mode without a target shows the picker; choosing a moderated channel
// moves the banner, the roster, the chat-mode controls and the EventSub subscriptions there, and
// a ban on that channel reaches Twitch with the ids Twitch requires of a moderator. Along the way,
// the 30-second mode cooldown counting down and the RAID CONFIG lock, as the user sees them.
//
//   scripts/with-test-session.sh node tests/e2e/app-modes.test.mjs   (through CTest, which
//   names the service binary)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";

const MODERATED = "3001";
const OWN = "1000";

describe("operating modes in the real window", () => {
  /** @type {any} */ let twitch;
  /** @type {any} */ let service;
  /** @type {any} */ let app;

  /** What the header and the navigation show, read in one script so the picture is consistent. */
  const readModeControls = () =>
    app.session.execute(
      `const select = document.getElementById("app-mode-select");
       const raid = document.getElementById("nav-button-raid");
       return {
         mode: select.value, selectDisabled: select.disabled,
         status: document.getElementById("app-mode-status").textContent,
         raidConfig: raid.disabled && raid.classList.contains("nav-disabled") ? "closed" : !raid.disabled && !raid.classList.contains("nav-disabled") ? "open" : "inconsistent",
         views: [...document.querySelectorAll(".dashboard-view.active")].map((v) => v.id),
         activeNav: [...document.querySelectorAll("#dashboard-nav .nav-button.active")].map((b) => b.dataset.view),
         banner: document.getElementById("display-channel-name").textContent,
       };`,
    );

  /** @param {string} mode */
  const chooseMode = async (mode) => (await app.session.findElement(`#app-mode-select option[value="${mode}"]`)).click();

  /** @param {string} text */
  const countdownSeconds = (text) => {
    const found = /^Switching modes… please wait (\d+)s\.$/.exec(text);
    return found ? Number(found[1]) : null;
  };

  /** Waits out the cooldown the way a user does: until the select can be used again. */
  const waitForUnlock = () =>
    waitUntil(async () => !(await readModeControls()).selectDisabled, { timeoutMs: 40_000, intervalMs: 500, what: "the mode cooldown to end" });

  before(async () => {
    twitch = await startFakeTwitchForApp({
      world: (/** @type {any} */ world) => {
        world.moderators[MODERATED] = [OWN];
        world.chatters[MODERATED] = [MODERATED, "2004"];
      },
    });
    twitch.world.chatSettings[MODERATED] = {
      broadcaster_id: MODERATED, emote_mode: true, follower_mode: false, follower_mode_duration: null,
      non_moderator_chat_delay: false, non_moderator_chat_delay_duration: null, slow_mode: false,
      slow_mode_wait_time: null, subscriber_mode: false, unique_chat_mode: false,
    };
    service = await startProductService(twitch);
    app = await startConnectedApp(twitch);
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
  });

  test("moderator mode without a target shows only the picker, its buttons locked while the countdown runs", async () => {
    await chooseMode("moderator");
    const picker = await waitUntil(
      async () => {
        const controls = await readModeControls();
        return controls.views.includes("moderator-target-picker") ? controls : false;
      },
      { timeoutMs: 15_000, what: "the moderator-target picker" },
    );
    assert.deepEqual({ ...picker, status: countdownSeconds(picker.status) !== null }, {
      mode: "moderator", selectDisabled: true, status: true, raidConfig: "closed",
      views: ["moderator-target-picker"], activeNav: [], banner: "STREAMER",
    });
    const entries = await app.session.execute(
      `return [...document.querySelectorAll("#moderator-picker-list .raid-target")].map((entry) => ({
         name: entry.querySelector("strong").textContent,
         button: entry.querySelector("button")?.textContent, disabled: entry.querySelector("button")?.disabled,
         target: entry.querySelector("button")?.dataset.targetId }));`,
    );
    assert.deepEqual(entries, [{ name: "RaidBuddy", button: "MODERATE", disabled: true, target: MODERATED }]);
    await app.screenshot("picker-locked");

    // The countdown goes down second by second.
    const first = countdownSeconds((await readModeControls()).status);
    await new Promise((resolve) => setTimeout(resolve, 2_200));
    const later = countdownSeconds((await readModeControls()).status);
    assert.ok(first !== null && later !== null && first <= 30 && later <= first - 2, `countdown ${first}s, then ${later}s`);
  });

  test("choosing the moderated channel moves banner, roster, chat modes and the EventSub session there", async () => {
    await waitForUnlock();
    assert.equal(await (await app.session.findElement(`#moderator-picker-list button[data-target-id="${MODERATED}"]`)).enabled(), true);
    assert.equal((await readModeControls()).status, "");
    await (await app.session.findElement(`#moderator-picker-list button[data-target-id="${MODERATED}"]`)).click();

    await waitUntil(async () => (await readModeControls()).banner === "RAIDBUDDY", { timeoutMs: 15_000, what: "the banner to name the moderated channel" });
    await waitUntil(
      async () => (await app.session.findElements('#viewer-cards [data-user-id="2004"]')).length > 0 &&
        (await app.session.findElements('#viewer-cards [data-user-id="2002"]')).length === 0,
      { timeoutMs: 20_000, what: "the moderated channel's roster" },
    );
    // The counters are the moderated channel's; its subscriber total is Twitch's to its owner only,
    // and the counter says so.
    const counters = await app.session.execute(
      `const text = (id) => document.getElementById(id).textContent;
       return [text("stat-chatters-count"), text("stat-subs-count"), document.getElementById("stat-subs-count").title];`,
    );
    assert.deepEqual(counters, ["2", "N/A", "Only the broadcaster can see this"]);
    const controls = await readModeControls();
    assert.deepEqual({ views: controls.views, activeNav: controls.activeNav, raidConfig: controls.raidConfig }, {
      views: ["view-main"], activeNav: ["main"], raidConfig: "closed",
    });
    await waitUntil(
      async () => app.session.execute(`return document.querySelector('.mode-toggle[data-mode="EMOTE ONLY"]').classList.contains("active");`),
      { timeoutMs: 15_000, what: "the moderated channel's emote-only mode on its control" },
    );

    // At Twitch: one live session, subscribed on the moderated channel as the user (bans and
    // the other moderation actions through channel.moderate, which a moderator may hear; Shield
    // Mode and unban requests too).
    const subscriptions = await twitch.waitFor(
      () => {
        const live = twitch.eventSub.sessions.filter((/** @type {any} */ session) => session.status === "connected");
        const onChannel = twitch.world.eventSubSubscriptions.filter(
          (/** @type {any} */ entry) => entry.status === "enabled" && entry.condition.broadcaster_user_id === MODERATED,
        );
        return live.length === 1 && onChannel.length === 9 ? onChannel : null;
      },
      { timeoutMs: 15_000, what: "the chat, AutoMod and moderation subscriptions on the moderated channel" },
    );
    assert.deepEqual(
      subscriptions.map((/** @type {any} */ entry) => [entry.type, entry.condition.user_id ?? entry.condition.moderator_user_id]).sort(),
      [
        ["automod.message.hold", OWN],
        ["automod.message.update", OWN],
        ["channel.chat.message", OWN],
        ["channel.chat.message_delete", OWN],
        ["channel.moderate", OWN],
        ["channel.shield_mode.begin", OWN],
        ["channel.shield_mode.end", OWN],
        ["channel.unban_request.create", OWN],
        ["channel.unban_request.resolve", OWN],
      ],
    );
    await app.screenshot("moderated-channel");
  });

  test("a ban on the moderated channel reaches Twitch as the moderator", async () => {
    await (await app.session.findElement('#viewer-cards button[data-member-action="ban"][data-user-id="2004"]')).click();
    await waitForAppDialog(app.session);
    await answerAppDialog(app.session, true);
    const ban = await twitch.waitForRequest(
      (/** @type {any} */ request) => request.method === "POST" && request.path === "/helix/moderation/bans",
      { timeoutMs: 10_000 },
    );
    assert.deepEqual(Object.fromEntries(ban.query), { broadcaster_id: MODERATED, moderator_id: OWN });
    assert.deepEqual(ban.body, { data: { user_id: "2004", reason: "No reason provided" } });
    assert.deepEqual(twitch.world.bans[MODERATED].map((/** @type {any} */ entry) => entry.user_id), ["2004"]);
    // Twitch tells a moderator of the ban through channel.moderate; the dock says so.
    const sent = twitch.eventSub.sendNotification(
      "channel.moderate",
      twitch.events.moderate({ broadcasterId: MODERATED, moderatorId: OWN, action: "ban", userId: "2004", details: { reason: "No reason provided" } }),
    );
    assert.equal(sent, 1);
    await waitUntil(
      async () =>
        app.session.execute(
          `return [...document.querySelectorAll("#mirvak-chat-message-list > *")].some((row) => / has banned Newbie_Nick\.$/.test(row.textContent));`,
        ),
      { timeoutMs: 10_000, what: "the ban notice in the dock" },
    );
  });

  test("leaving moderator mode keeps RAID CONFIG closed for a minute, then it opens by itself", async () => {
    await waitForUnlock();
    await chooseMode("streamer");
    await waitUntil(async () => (await readModeControls()).banner === "STREAMER", { timeoutMs: 15_000, what: "the own channel's banner" });
    const closedAt = Date.now();
    const controls = await readModeControls();
    assert.equal(controls.raidConfig, "closed");
    assert.ok(countdownSeconds(controls.status) !== null, `the cooldown shows: "${controls.status}"`);
    await app.screenshot("raid-config-locked");

    await waitUntil(async () => (await readModeControls()).raidConfig === "open", {
      timeoutMs: 75_000,
      intervalMs: 500,
      what: "RAID CONFIG to open again",
    });
    const lockedFor = Date.now() - closedAt;
    assert.ok(lockedFor > 50_000, `RAID CONFIG opened after only ${lockedFor} ms`);
    await (await app.session.findElement("#nav-button-raid")).click();
    assert.deepEqual((await readModeControls()).views, ["view-raid"]);
  });
});
