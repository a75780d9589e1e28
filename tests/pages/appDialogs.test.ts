// The pages' own dialogs and modals for keyboard and screen-reader users, on the real markup:
// the notice and the question (focus in, Tab kept inside, Escape, focus back, text never parsed),
// the dashboard's modal overlays (Escape closes the top one, focus goes back to what opened it),
// and buttons whose names say what they do.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { ConnectionFeature } from "../../pages/dashboard/connection/connectionFeature";
import type { AppearanceFeature } from "../../pages/dashboard/appearance/appearanceFeature";
import { hideOverlay, showOverlay } from "../../pages/dashboard/page/overlays";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { renderChatRow } from "../../pages/chatView/renderChatRow";
import type { ChatMessageRow } from "../../pages/store/chatHistoryStore";
import { askToConfirm, showNotice } from "../../pages/ui/dialogs";
import { openDialog, press, pressTab, stopAnsweringDialogs, theOpenDialog } from "./dialogFixtures";
import { byId, loadPage, settle, stubFeature } from "./pageFixtures";

const HOSTILE = `<img src=x onerror="window.__ran = 1">Bob's & "Co"`;

beforeEach(() => stopAnsweringDialogs());

function focusIsInside(container: Element): boolean {
  return document.activeElement !== null && container.contains(document.activeElement);
}

// Walks the whole dialog and more with Tab and with Shift+Tab; focus never leaves it.
function expectTabStaysInside(container: Element, presses = 6): void {
  for (const shift of [false, true]) {
    for (let i = 0; i < presses; i++) {
      pressTab(shift);
      expect(focusIsInside(container)).toBe(true);
    }
  }
}

describe.each([
  { page: "index.html", button: "#dashboard-nav .nav-button" },
  { page: "chatWindow.html", button: "#btn-clear-chat-preview" },
])("the dialogs of $page", ({ page, button }) => {
  let opener: HTMLButtonElement;

  beforeEach(() => {
    loadPage(page);
    opener = document.querySelector<HTMLButtonElement>(button)!;
    opener.focus();
  });

  test.each([
    { title: "OK", close: () => theOpenDialog().confirm.click() },
    { title: "Escape", close: () => press("Escape") },
  ])("a notice takes the focus, keeps Tab inside, closes with $title and gives the focus back", async ({ close }) => {
    let closed = false;
    const shown = showNotice(HOSTILE).then(() => (closed = true));
    const dialog = theOpenDialog();

    expect(dialog.box.getAttribute("role")).toBe("alertdialog");
    expect(dialog.box.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.box.getAttribute("aria-describedby")!)?.textContent).toBe(HOSTILE);
    expect(document.getElementById(dialog.box.getAttribute("aria-labelledby")!)?.textContent).toBe(document.title);
    // The text stays text: nothing was built from it.
    expect(dialog.root.querySelector("img")).toBeNull();
    expect([dialog.message, dialog.confirm.textContent, dialog.cancel]).toEqual([HOSTILE, "OK", null]);
    expect(document.activeElement).toBe(dialog.confirm);
    expectTabStaysInside(dialog.box);

    close();
    await shown;
    expect([closed, openDialog()]).toEqual([true, null]);
    expect(document.activeElement).toBe(opener);
  });

  test.each([
    { title: "the confirm button", answer: () => theOpenDialog().confirm.click(), confirmed: true },
    { title: "Cancel", answer: () => theOpenDialog().cancel!.click(), confirmed: false },
    { title: "Escape", answer: () => press("Escape"), confirmed: false },
  ])("a question answered with $title", async ({ answer, confirmed }) => {
    const asked = askToConfirm("Delete this personal scheme?", { confirmLabel: "Delete" });
    const dialog = theOpenDialog();
    expect([dialog.message, dialog.cancel?.textContent, dialog.confirm.textContent]).toEqual([
      "Delete this personal scheme?",
      "Cancel",
      "Delete",
    ]);
    // The safe answer has the focus; Tab goes round the two buttons only.
    expect(document.activeElement).toBe(dialog.cancel);
    pressTab();
    expect(document.activeElement).toBe(dialog.confirm);
    pressTab();
    expect(document.activeElement).toBe(dialog.cancel);
    pressTab(true);
    expect(document.activeElement).toBe(dialog.confirm);

    answer();
    expect(await asked).toBe(confirmed);
    expect(openDialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

test("a second dialog waits for the first, and focus goes back to where it was before both", async () => {
  loadPage("chatWindow.html");
  const opener = byId("btn-clear-chat-preview");
  opener.focus();
  const first = showNotice("Delete failed: gone");
  const second = askToConfirm("Ban ViewerVal from your channel?", { confirmLabel: "Ban" });
  expect(document.querySelectorAll("#app-dialog")).toHaveLength(1);
  expect(theOpenDialog().message).toBe("Delete failed: gone");

  theOpenDialog().confirm.click();
  await first;
  expect(theOpenDialog().message).toBe("Ban ViewerVal from your channel?");
  expect(document.activeElement).toBe(theOpenDialog().cancel);
  press("Escape");
  expect(await second).toBe(false);
  expect(document.activeElement).toBe(opener);
});

describe("the dashboard's modals", () => {
  beforeEach(() => {
    loadPage("index.html");
    wireDashboardControls({ connection: stubFeature<ConnectionFeature>(), appearance: stubFeature<AppearanceFeature>() });
  });

  const isOpen = (id: string) => !byId(id).classList.contains("hidden");

  test("opening one moves focus into it, Tab stays inside, Escape closes it and focus goes back to its button", () => {
    const opener = byId("btn-open-connection-settings");
    opener.focus();
    opener.click();
    const box = byId("settings-modal").querySelector(".modal-content")!;
    expect(focusIsInside(box)).toBe(true);
    expectTabStaysInside(box, 12);

    press("Escape");
    expect(isOpen("settings-modal")).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  test("Escape closes only the top one: the builder, then the gallery, each giving focus back to its opener", () => {
    const galleryButton = byId("btn-open-theme-gallery");
    galleryButton.focus();
    galleryButton.click();
    const newScheme = byId("btn-new-scheme");
    newScheme.focus();
    showOverlay("scheme-builder-modal");
    expect(focusIsInside(byId("scheme-builder-modal"))).toBe(true);

    press("Escape");
    expect([isOpen("scheme-builder-modal"), isOpen("theme-gallery-modal")]).toEqual([false, true]);
    expect(document.activeElement).toBe(newScheme);
    press("Escape");
    expect(isOpen("theme-gallery-modal")).toBe(false);
    expect(document.activeElement).toBe(galleryButton);
  });

  test("a notice over a modal is closed first, and a modal closed under it hands its opener on", async () => {
    const opener = byId("btn-open-connection-settings");
    opener.focus();
    opener.click();
    const save = byId("btn-save-settings");
    save.focus();
    const notice = showNotice("Settings saved successfully!");
    press("Escape");
    await notice;
    expect(isOpen("settings-modal")).toBe(true);
    expect(document.activeElement).toBe(save);

    // Saving closes the settings while its notice is still up: closing the notice then goes
    // back to the button that opened the settings.
    void showNotice("Settings saved successfully!");
    hideOverlay("settings-modal");
    theOpenDialog().confirm.click();
    expect(document.activeElement).toBe(opener);
  });

  test("the update dialog, shown by its class alone, takes the focus and gives it back", async () => {
    const before = document.querySelector<HTMLElement>("#dashboard-nav .nav-button")!;
    before.focus();
    byId("update-available-modal").classList.remove("hidden");
    await settle();
    expect(focusIsInside(byId("update-available-modal"))).toBe(true);
    press("Escape");
    await settle();
    expect(isOpen("update-available-modal")).toBe(false);
    expect(document.activeElement).toBe(before);
  });
});

describe("buttons say what they do and to whom", () => {
  const nameOf = (button: Element) => button.getAttribute("aria-label") ?? button.textContent?.trim() ?? "";

  test.each(["index.html", "chatWindow.html"])("every button of %s has a name in words", (page) => {
    loadPage(page);
    const unnamed = [...document.querySelectorAll("button")].filter((button) => !/[A-Za-z]{2}/.test(nameOf(button)));
    expect(unnamed.map((button) => button.outerHTML)).toEqual([]);
  });

  test("a chat row's buttons name the chatter", () => {
    const row = { id: 1, message_id: "m1", chatter_id: "2003", chatter_name: "ViewerVal", text: "hi", fragments: "[]" } as ChatMessageRow;
    const element = renderChatRow(row, {
      emoteBaseUrl: "",
      moderation: { deleteMessage: () => {}, timeoutChatter: () => {}, warnChatter: () => {} },
    });
    expect([...element.querySelectorAll("button")].map(nameOf)).toEqual([
      "Delete ViewerVal's message",
      "Timeout ViewerVal",
      "Warn ViewerVal",
    ]);
  });
});

afterEach(() => {
  // A dialog left open by a failed test must not answer for the next one.
  while (openDialog()) press("Escape");
});
