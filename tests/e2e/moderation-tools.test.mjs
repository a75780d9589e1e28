// The moderation tools in the real window, against the fake Twitch: the MOD LOG shows an action
// another moderator made elsewhere, as Twitch told of it; the user card opened from a chat name
// says who the chatter is and times them out; PANIC turns Shield Mode on as its last step, and
// turning it off asks first; an unban request is approved with a reply.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/moderation-tools.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { showView } from "./lib/app-fixture.mjs";
import { answerAppDialog, waitForAppDialog } from "./lib/appDialogs.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

describe("the moderation tools in the real window", () => {
  let twitch;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    session = app.session;
    await waitForChatSubscriptions(twitch);
  });

  after(async () => {
    await app?.stop();
    await twitch?.close();
  });

  const readModLog = () =>
    session.execute(`
      return [...document.querySelectorAll("#moderation-log-list > li")].map((item) => ({
        text: item.querySelector(".moderation-log-text")?.textContent ?? "",
        detail: item.querySelector(".moderation-log-detail")?.textContent ?? "",
        time: item.querySelector("time")?.textContent ?? "",
      }));`);

  test("a ban made elsewhere shows in the dock and in the MOD LOG with its reason, and the log keeps up while open", async () => {
    // ModMaria bans from Twitch's own site: the app learns of it only from Twitch.
    twitch.eventSub.sendNotification("channel.ban", twitch.events.ban({ userId: "2004", moderatorId: "2001", reason: "spam links" }));
    await waitUntil(async () => (await readDockRows(session)).some((row) => row.text === "ModMaria has banned Newbie_Nick."), {
      timeoutMs: 10_000,
      what: "the dock's notice of the ban",
    });

    await showView(session, "moderation");
    const [first] = await waitUntil(async () => ((await readModLog()).length === 1 ? readModLog() : false), {
      timeoutMs: 10_000,
      what: "the ban in the MOD LOG",
    });
    assert.deepEqual(
      { text: first.text, detail: first.detail },
      { text: "ModMaria has banned Newbie_Nick.", detail: "Reason: spam links" },
    );
    assert.notEqual(first.time, "", "the entry says when");
    const name = await session.execute(
      `return document.querySelector('#dashboard-nav .nav-button[data-view="moderation"]').getAttribute("aria-label");`,
    );
    assert.match(name, /^MODERATION/, "the button's name starts with what it shows");

    // While the view is open, the next action joins the top of the list.
    twitch.eventSub.sendNotification("channel.unban", twitch.events.unban({ userId: "2004", moderatorId: "2001" }));
    const log = await waitUntil(async () => ((await readModLog()).length === 2 ? readModLog() : false), {
      timeoutMs: 10_000,
      what: "the unban at the top of the MOD LOG",
    });
    assert.deepEqual(
      log.map((entry) => entry.text),
      ["ModMaria has unbanned Newbie_Nick.", "ModMaria has banned Newbie_Nick."],
    );
    await app.screenshot("mod-log");
  });

  const cardState = () =>
    session.execute(`
      const card = document.getElementById("user-card-modal");
      return {
        open: !card.classList.contains("hidden"),
        name: document.getElementById("user-card-name").textContent,
        facts: Object.fromEntries([...card.querySelectorAll("dd")].map((detail) => [detail.dataset.fact, detail.textContent])),
        status: document.getElementById("user-card-status").textContent,
        messages: [...document.querySelectorAll("#user-card-messages li span")].map((item) => item.textContent),
        history: [...document.querySelectorAll("#user-card-history li")].map((item) => item.textContent),
        focusInside: card.contains(document.activeElement),
      };`);

  test("a timeout from the user card opened on a chat name reaches Twitch, and the card shows it", async () => {
    await showView(session, "main");
    twitch.eventSub.sendNotification(
      "channel.chat.message",
      twitch.events.chatMessage({ chatterId: "2004", text: "free followers here", messageId: "card-1" }),
    );
    const name = await waitUntil(
      async () =>
        (await session.findElements('.mirvak-chat-message[data-message-id="card-1"] button.mirvak-chat-message-author'))[0] ?? false,
      { timeoutMs: 10_000, what: "the chatter's name in the dock" },
    );
    assert.equal(await name.attribute("aria-label"), "Open the user card of Newbie_Nick");
    await name.click();
    const opened = await waitUntil(
      async () => {
        const state = await cardState();
        return state.open && !Object.values(state.facts).includes("Looking up…") && state.messages.length > 0 ? state : false;
      },
      { timeoutMs: 10_000, what: "the user card with its lookups" },
    );
    assert.equal(opened.name, "Newbie_Nick");
    assert.equal(opened.focusInside, true, "the keyboard is in the card");
    assert.match(opened.facts.account, /^2026-12-01, /);
    assert.equal(opened.facts.follow, "Not following.");
    assert.equal(opened.facts.ban, "Not banned.");
    assert.deepEqual(opened.messages, ["free followers here"]);
    await app.screenshot("user-card");

    await (await session.findElement("#user-card-reason")).sendKeys("spam links");
    await (await session.findElement('#user-card-modal button[aria-label="Timeout Newbie_Nick for 10 minutes"]')).click();
    const after = await waitUntil(
      async () => {
        const state = await cardState();
        return state.status === "Newbie_Nick timed out for 10 minutes." && state.facts.ban.startsWith("Timed out until") ? state : false;
      },
      { timeoutMs: 10_000, what: "the card saying the timeout happened" },
    );
    assert.match(after.facts.ban, /Reason: spam links\.?$/);
    const [timeout] = twitch.requests("POST", "/moderation/bans");
    assert.deepEqual(timeout.body, { data: { user_id: "2004", duration: 600, reason: "spam links" } });
    // Twitch tells of the timeout; the card lists it among what was done to them.
    await waitUntil(
      async () => (await cardState()).history.some((entry) => entry.endsWith("Streamer has timed out Newbie_Nick. Reason: spam links")),
      {
        timeoutMs: 10_000,
        what: "the timeout in the card's past moderation",
      },
    );
    await (await session.findElement("#btn-close-user-card")).click();
    await waitUntil(async () => !(await cardState()).open, { timeoutMs: 5_000, what: "the card to close" });
  });

  test("PANIC with 'also Shield Mode' locks the chat and turns Shield Mode on; turning it off asks first", async () => {
    await showView(session, "main");
    const shieldText = () => session.execute(`return document.getElementById("btn-shield-mode").textContent;`);
    assert.equal(await shieldText(), "Shield Mode: OFF");
    await (await session.findElement("#panic-shield-mode")).click();
    await (await session.findElement(".panic-button")).click();
    await waitUntil(async () => (await shieldText()) === "Shield Mode: ON", { timeoutMs: 10_000, what: "Shield Mode on" });
    assert.deepEqual(
      twitch.requests("PUT", "/moderation/shield_mode").map((request) => request.body),
      [{ is_active: true }],
    );
    const settings = twitch.world.chatSettings["1000"];
    assert.deepEqual(
      [settings.emote_mode, settings.follower_mode, settings.subscriber_mode, settings.slow_mode],
      [true, true, true, true],
      "the chat was locked too",
    );
    // Twitch tells of it: the dock says who turned it on.
    await waitUntil(async () => (await readDockRows(session)).some((row) => row.text === "Streamer has turned on Shield Mode."), {
      timeoutMs: 10_000,
      what: "the dock's Shield Mode notice",
    });
    await app.screenshot("shield-mode");

    await (await session.findElement("#btn-shield-mode")).click();
    assert.match(await waitForAppDialog(session), /^Turn Shield Mode off\?/);
    await answerAppDialog(session, true);
    await waitUntil(async () => (await shieldText()) === "Shield Mode: OFF", { timeoutMs: 10_000, what: "Shield Mode off" });
    assert.deepEqual(
      twitch.requests("PUT", "/moderation/shield_mode").map((request) => request.body),
      [{ is_active: true }, { is_active: false }],
    );
  });

  test("an unban request is approved with a reply from the MODERATION view, and the ban is lifted", async () => {
    // Newbie_Nick is banned and asks to come back; Twitch tells the app of the request.
    twitch.world.bans["1000"] = [
      {
        broadcaster_id: "1000",
        moderator_id: "1000",
        user_id: "2004",
        created_at: new Date().toISOString(),
        end_time: null,
        reason: "spam",
      },
    ];
    twitch.addUnbanRequest({ broadcasterId: "1000", userId: "2004", text: "sorry, it won't happen again" });
    await showView(session, "moderation");
    const requests = () =>
      session.execute(`return [...document.querySelectorAll("#unban-requests-list li")].map((item) => item.textContent);`);
    await waitUntil(async () => (await requests()).some((text) => text.includes("sorry, it won't happen again")), {
      timeoutMs: 10_000,
      what: "the request in the list",
    });
    await (await session.findElement('#unban-requests-list button[aria-label="Approve the unban request of Newbie_Nick"]')).click();
    assert.match(await waitForAppDialog(session), /^Newbie_Nick will be unbanned/);
    await (await session.findElement("#app-dialog-field-reply")).sendKeys("Welcome back.");
    await answerAppDialog(session, true);
    await waitUntil(
      async () =>
        (await session.execute(`return document.getElementById("unban-requests-status").textContent;`)) ===
        "Newbie_Nick's unban request approved: they can chat again.",
      { timeoutMs: 10_000, what: "the approval said" },
    );
    const [patch] = twitch.requests("PATCH", "/moderation/unban_requests");
    assert.equal(patch.query.get("status"), "approved");
    assert.equal(patch.query.get("resolution_text"), "Welcome back.");
    assert.equal(
      (twitch.world.bans["1000"] ?? []).some((ban) => ban.user_id === "2004"),
      false,
      "Twitch lifted the ban",
    );
    await waitUntil(async () => (await requests()).join() === "No unban requests waiting.", {
      timeoutMs: 10_000,
      what: "the emptied list",
    });
    await app.screenshot("unban-request-approved");
  });
});
