// The moderation tools in the real window, against the fake Twitch: the MOD LOG shows an action
// another moderator made elsewhere, as Twitch told of it.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/moderation-tools.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { showView } from "./lib/app-fixture.mjs";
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

    await showView(session, "modlog");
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
      `return document.querySelector('#dashboard-nav .nav-button[data-view="modlog"]').getAttribute("aria-label");`,
    );
    assert.match(name, /^MOD LOG/, "the button's name starts with what it shows");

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
});
