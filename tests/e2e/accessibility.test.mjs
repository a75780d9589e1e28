// What a keyboard and a screen reader meet in the real window: axe-core, loaded into the page
// by this scenario only, checks each view, each dialog, the chat window and the setup wizard and
// fails on any serious or critical violation; Escape, Tab and focus are walked with real key
// presses through the driver.
//
//   MIRVAK_FAKE_PORT_BASE=17401 scripts/with-test-session.sh node tests/e2e/accessibility.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { DOCK_RIGHT_SETTINGS, readDockRows, waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { startProductService } from "./lib/productService.mjs";
import { showView, switchToPage, waitForVisiblePage } from "./lib/app-fixture.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

const AXE_SOURCE = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const KEY = { tab: "\uE004", escape: "\uE00C", shift: "\uE008", enter: "\uE007" };

/** Runs axe-core on the current page and fails with every serious or critical violation it names. */
async function assertAccessible(session, what) {
  await session.execute(`if (!window.axe) { ${AXE_SOURCE}\n}`);
  const violations = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    axe.run(document, { resultTypes: ["violations"] }).then(
      (result) => done(result.violations
        .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
        .map((violation) => ({
          rule: violation.id,
          impact: violation.impact,
          help: violation.help,
          nodes: violation.nodes.slice(0, 5).map((node) => node.target.join(" ") + ": " + node.failureSummary.replace(/\\s+/g, " ")),
        }))),
      (error) => done([{ rule: "axe-error", impact: "critical", help: String(error), nodes: [] }]));`);
  assert.deepEqual(violations, [], `${what}: ${JSON.stringify(violations, null, 2)}`);
}

async function press(session, ...keys) {
  const down = keys.map((value) => ({ type: "keyDown", value }));
  const up = keys.reverse().map((value) => ({ type: "keyUp", value }));
  await session.performActions([{ type: "key", id: "keyboard", actions: [...down, ...up] }]);
  await session.releaseActions();
}

const activeElement = (session) =>
  session.execute(`
    const element = document.activeElement;
    return { id: element?.id ?? "", label: element?.getAttribute("aria-label") ?? element?.textContent?.trim() ?? "",
             inDialog: !!element?.closest('[role="dialog"], [role="alertdialog"]') };`);

const isShown = (session, id) =>
  session.execute(`const element = document.getElementById(arguments[0]); return !!element && !element.classList.contains("hidden");`, id);

async function openModal(session, buttonId, modalId) {
  await (await session.findElement(`#${buttonId}`)).click();
  await waitUntil(() => isShown(session, modalId), { timeoutMs: 5_000, what: `${modalId} to open` });
}

async function closeWithEscape(session, modalId) {
  await press(session, KEY.escape);
  await waitUntil(async () => !(await isShown(session, modalId)), { timeoutMs: 5_000, what: `Escape to close ${modalId}` });
}

describe("accessibility in the real window", () => {
  let twitch;
  let service;
  let app;
  let session;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    service = await startProductService(twitch);
    app = await startConnectedApp(twitch, { settings: DOCK_RIGHT_SETTINGS });
    session = app.session;
    await waitForChatSubscriptions(twitch);
    twitch.eventSub.sendNotification(
      "channel.chat.message",
      twitch.events.chatMessage({ chatterId: "2003", text: "hello there", messageId: "a11y-1" }),
    );
    await waitUntil(async () => (await readDockRows(session)).length === 1, { timeoutMs: 10_000, what: "a chat row in the dock" });
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
  });

  describe("axe-core finds nothing serious", () => {
    for (const view of ["main", "raid", "stream", "moderation", "settings"]) {
      test(`in the ${view} view`, async () => {
        await showView(session, view);
        await assertAccessible(session, `the ${view} view`);
      });
    }

    test("in each of the dashboard's dialogs", async () => {
      await showView(session, "settings");
      for (const [buttonId, modalId] of [
        ["btn-open-connection-settings", "settings-modal"],
        ["btn-open-feedback", "feedback-modal"],
        ["btn-open-theme-gallery", "theme-gallery-modal"],
      ]) {
        await openModal(session, buttonId, modalId);
        await assertAccessible(session, modalId);
        if (modalId === "theme-gallery-modal") {
          await waitUntil(() => session.execute(`return document.querySelectorAll("#theme-gallery-modal button").length > 3;`), {
            timeoutMs: 10_000,
            what: "the gallery's schemes",
          });
          await assertAccessible(session, "the gallery with its schemes");
          await openModal(session, "btn-new-scheme", "scheme-builder-modal");
          await assertAccessible(session, "scheme-builder-modal");
          await closeWithEscape(session, "scheme-builder-modal");
        }
        await closeWithEscape(session, modalId);
      }

      // The update offer needs a newer release to appear by itself; its markup is what is checked.
      await session.execute(`document.getElementById("update-available-modal").classList.remove("hidden");`);
      await assertAccessible(session, "update-available-modal");
      await session.execute(`document.getElementById("update-available-modal").classList.add("hidden");`);
    });

    test("in the app's own question", async () => {
      await showView(session, "main");
      const ban = await session.findElement('#viewer-cards button[aria-label^="Ban "]');
      await ban.click();
      await waitUntil(() => isShown(session, "app-dialog"), { timeoutMs: 5_000, what: "the ban question" });
      await assertAccessible(session, "the ban question");
      await closeWithEscape(session, "app-dialog");
    });

    test("in the user card, opened from a name in the chat", async () => {
      await showView(session, "main");
      await (await session.findElement('.mirvak-chat-message[data-message-id="a11y-1"] button.mirvak-chat-message-author')).click();
      await waitUntil(() => isShown(session, "user-card-modal"), { timeoutMs: 5_000, what: "the user card" });
      await waitUntil(() => session.execute(`return !document.getElementById("user-card-facts").textContent.includes("Looking up");`), {
        timeoutMs: 10_000,
        what: "the card's lookups",
      });
      await assertAccessible(session, "the user card");
      await closeWithEscape(session, "user-card-modal");
    });

    test("in the chat window", async () => {
      const dashboard = await session.windowHandle();
      await (await session.findElement("#btn-open-chat-window")).click();
      await switchToPage(session, "/chatWindow.html");
      try {
        await waitForVisiblePage(session);
        await waitUntil(async () => (await readDockRows(session)).length === 1, { timeoutMs: 10_000, what: "the chat in the chat window" });
        await assertAccessible(session, "the chat window");
      } finally {
        await session.closeWindow();
        await session.switchToWindow(dashboard);
      }
    });

    test("in the setup wizard", async () => {
      const dashboard = await session.windowHandle();
      await showView(session, "settings");
      await openModal(session, "btn-open-connection-settings", "settings-modal");
      await (await session.findElement("#btn-relaunch-wizard")).click();
      await switchToPage(session, "/wizard.html");
      try {
        await walkTheWizard();
      } finally {
        await session.closeWindow();
        await session.switchToWindow(dashboard);
      }
    });

    async function walkTheWizard() {
      await waitForVisiblePage(session);
      await assertAccessible(session, "the wizard's first step");
      await (await session.findElementByText("Get Started", { tag: "button" })).click();
      await assertAccessible(session, "the wizard's console step");
      await (await session.findElementByText("Next", { tag: "button" })).click();
      await (await session.findElementByText("Next", { tag: "button" })).click();
      await (await session.findElement("#wizard-input-client-id")).sendKeys("abc123notreal");
      await (await session.findElementByText("Next", { tag: "button" })).click();
      await waitUntil(async () => (await (await session.findElement("#wizard-client-id-error")).text()) !== "", {
        timeoutMs: 5_000,
        what: "the Client ID's error",
      });
      await assertAccessible(session, "the wizard's Client ID step with its error");
    }
  });

  describe("the keyboard", () => {
    test("a dialog takes focus in, keeps Tab inside, closes on Escape and gives focus back", async () => {
      await showView(session, "settings");
      const opener = await session.findElement("#btn-open-feedback");
      await session.execute(`arguments[0].focus();`, opener);
      await press(session, KEY.enter);
      await waitUntil(() => isShown(session, "feedback-modal"), { timeoutMs: 5_000, what: "Enter to open the feedback dialog" });
      assert.equal((await activeElement(session)).inDialog, true, "focus moved into the dialog");

      // Forward round the dialog and past its end, then backward past its start.
      const visited = [];
      for (const keys of [...Array(7).fill([KEY.tab]), ...Array(7).fill([KEY.shift, KEY.tab])]) {
        await press(session, ...keys);
        const focused = await activeElement(session);
        visited.push(`${keys.length > 1 ? "Shift+Tab" : "Tab"} to ${focused.id || focused.label}`);
        assert.equal(focused.inDialog, true, `focus stayed in the dialog: ${visited.join(", ")}`);
      }
      assert.ok(
        visited.some((step) => step.endsWith("btn-submit-feedback")) && visited.some((step) => step.endsWith("btn-close-feedback")),
        visited.join(", "),
      );

      await closeWithEscape(session, "feedback-modal");
      assert.equal((await activeElement(session)).id, "btn-open-feedback", "focus went back to the button that opened it");
    });

    test("Escape closes only the top dialog: the question over the settings, then the settings", async () => {
      await showView(session, "settings");
      await openModal(session, "btn-open-connection-settings", "settings-modal");
      await session.execute(`document.getElementById("input-client-id").value = "abc123notreal";`);
      await (await session.findElement("#btn-save-settings")).click();
      await waitUntil(() => isShown(session, "app-dialog"), { timeoutMs: 5_000, what: "the notice about the Client ID" });
      assert.match(await (await session.findElement("#app-dialog-message")).text(), /^Twitch Client ID: That looks too short/);

      await press(session, KEY.escape);
      await waitUntil(async () => !(await session.execute(`return !!document.getElementById("app-dialog");`)), {
        timeoutMs: 5_000,
        what: "the notice to close",
      });
      assert.equal(await isShown(session, "settings-modal"), true, "the settings stay open under the notice");
      assert.equal((await activeElement(session)).id, "input-client-id", "focus is on the field to fix");

      await closeWithEscape(session, "settings-modal");
    });

    test("member actions name the member they act on", async () => {
      await showView(session, "main");
      const labels = await session.execute(
        `return [...document.querySelectorAll("#viewer-cards button, #moderator-cards button")].map((button) => button.getAttribute("aria-label") || button.textContent.trim());`,
      );
      assert.ok(labels.length > 0, "the roster has buttons");
      for (const label of labels)
        assert.match(label, /^(Ban|Unban|Add|Remove|Make|Give|Take|Bookmark|Warn|Timeout|Time out|Mark|Unmark|Open)\b.* \S+/, label);
    });
  });
});
