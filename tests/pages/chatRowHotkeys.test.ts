// Moderating the chat dock from the keyboard against the fake Twitch: the keys of a focused row
// (what reaches Twitch, the question asked, what the dock says), the keys that must do nothing,
// moving between rows, and PANIC's shortcut from anywhere on the dashboard.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { createChatWindowView } from "../../pages/chat/chatWindowView";
import type { ChatMessageRow } from "../../pages/store/chatHistoryStore";
import { emptyTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { applyChatSettings } from "../../pages/dashboard/chatModes/chatModeButtons";
import { showOverlay } from "../../pages/dashboard/page/overlays";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { fetchChatSettings } from "../../pages/twitch/helixApi";
import { askToConfirm, DIALOG_CANCEL_ID, DIALOG_CONFIRM_ID, DIALOG_ID, dialogFieldId } from "../../pages/ui/dialogs";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";
import { CLIENT_ID, startPanelFixture, TOKEN, type PanelFixture } from "./dashboardPanelFixtures";
import { stopAnsweringDialogs } from "./dialogFixtures";
import { byId, loadPage } from "./pageFixtures";
import { closeTestStore, openTestStore } from "./storeFixtures";

interface Modifiers {
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

// A key as the browser delivers it: to the focused element, bubbling up through the page.
function pressOn(target: Element, key: string, modifiers: Modifiers = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  target.dispatchEvent(event);
  return event;
}

const pressKey = (key: string, modifiers: Modifiers = {}) => pressOn(document.activeElement ?? document.body, key, modifiers);
const settle = () => new Promise((resolve) => setTimeout(resolve, 60));
const question = () => document.getElementById(DIALOG_ID);

describe("the chat dock from the keyboard", () => {
  let fixture: DockFixture;

  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
  });

  afterEach(async () => {
    await fixture?.close();
  });

  async function connectedDock(...args: Parameters<typeof startDockFixture>): Promise<DockFixture> {
    fixture = await startDockFixture(...args);
    await fixture.dock.showChannelChat(CHANNEL);
    await fixture.connect();
    return fixture;
  }

  async function shownRow(
    chatterId: string,
    text: string,
    messageId: string,
    badges: Array<{ set_id: string; id: string; info: string }> = [],
  ): Promise<HTMLElement> {
    await fixture.push("channel.chat.message", fixture.twitch.events.chatMessage({ chatterId, text, messageId, badges }));
    return fixture.list().lastElementChild as HTMLElement;
  }

  // Every write the dock could make to Twitch.
  const writes = () =>
    [
      ["DELETE", "/moderation/chat"],
      ["POST", "/moderation/bans"],
      ["POST", "/moderation/warnings"],
    ].flatMap(([method, path]) => fixture.twitch.requests(method!, path!));

  describe("keys on a focused row", () => {
    test.each([
      {
        title: "T asks the timeout question, starting at its length, and times the chatter out",
        key: "t",
        question: { title: "Timeout Newbie_Nick", focus: dialogFieldId("duration") },
        request: ["POST", "/moderation/bans"],
        body: { data: { user_id: "2004", duration: 600, reason: "No reason provided" } },
        status: "Newbie_Nick timed out for 10 minutes.",
        mark: " [timed out 10 minutes]",
      },
      {
        title: "B asks the ban question with Cancel focused and bans the chatter for good",
        key: "B",
        question: { title: "Ban Newbie_Nick", focus: DIALOG_CANCEL_ID, text: "Ban Newbie_Nick from your channel?" },
        request: ["POST", "/moderation/bans"],
        body: { data: { user_id: "2004", reason: "No reason provided" } },
        status: "Newbie_Nick has been banned.",
        mark: " [banned]",
      },
      {
        title: "W asks the warn question with the house reason and warns the chatter",
        key: "w",
        question: { title: "Warn Newbie_Nick", focus: dialogFieldId("reason") },
        request: ["POST", "/moderation/warnings"],
        body: { data: { user_id: "2004", reason: "Please review the chat rules." } },
        status: "Newbie_Nick has been warned.",
        mark: " [warned]",
      },
      {
        title: "Delete deletes the message without a question",
        key: "Delete",
        question: null,
        request: ["DELETE", "/moderation/chat"],
        body: undefined,
        status: "",
        mark: "",
      },
      {
        title: "D deletes the message too",
        key: "d",
        question: null,
        request: ["DELETE", "/moderation/chat"],
        body: undefined,
        status: "",
        mark: "",
      },
    ])("$title", async ({ key, question: asked, request, body, status, mark }) => {
      await connectedDock();
      const row = await shownRow("2004", "buy followers", "key-1");
      row.focus();
      const event = pressKey(key);
      expect(event.defaultPrevented).toBe(true);
      if (asked) {
        await until(() => question() !== null, "the row's question");
        expect(byId(DIALOG_ID).querySelector("h2")?.textContent).toBe(asked.title);
        if (asked.text) expect(byId("app-dialog-message").textContent).toBe(asked.text);
        expect(document.activeElement?.id).toBe(asked.focus);
        byId(DIALOG_CONFIRM_ID).click();
      }
      await until(() => fixture.twitch.requests(request[0]!, request[1]!).length === 1, "the request");
      const [sent] = fixture.twitch.requests(request[0]!, request[1]!);
      if (body) expect(sent!.body).toEqual(body);
      if (mark) {
        await until(() => (row.textContent ?? "").endsWith(mark), "the row's mark");
        expect(byId("mirvak-chat-status").textContent).toBe(status);
      } else {
        expect(Object.fromEntries(sent!.query)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: "key-1" });
        await until(() => row.querySelector(".mirvak-chat-message-text")?.textContent === "[message deleted]", "the deleted row");
        // A deleted message reads as deleted and offers no more keys.
        expect(row.getAttribute("aria-label")).toBe("Newbie_Nick: [message deleted]");
        expect(row.hasAttribute("aria-keyshortcuts")).toBe(false);
      }
      expect(writes()).toHaveLength(1);
      expect(fixture.alerts).toEqual([]);
    });

    test("the ban sends the typed reason and leaves the row for Twitch's own notice; Cancel bans no one", async () => {
      await connectedDock();
      const row = await shownRow("2004", "follow my channel", "ban-1");
      row.focus();
      pressKey("b");
      await until(() => question() !== null, "the ban question");
      byId(DIALOG_CANCEL_ID).click();
      await settle();
      expect(writes()).toEqual([]);
      expect(row.querySelector(".mirvak-chat-message-banned")).toBeNull();

      row.focus();
      pressKey("b");
      await until(() => question() !== null, "the ban question again");
      (byId(dialogFieldId("reason")) as HTMLInputElement).value = "  spam bot  ";
      byId(DIALOG_CONFIRM_ID).click();
      await until(() => row.querySelector(".mirvak-chat-message-banned") !== null, "the banned mark");
      expect(fixture.twitch.requests("POST", "/moderation/bans").map((request) => request.body)).toEqual([
        { data: { user_id: "2004", reason: "spam bot" } },
      ]);
      expect(fixture.twitch.world.bans[CHANNEL]).toMatchObject([{ user_id: "2004", end_time: null, reason: "spam bot" }]);
    });

    test("a refused ban leaves the row as it was and says Twitch's reason", async () => {
      await connectedDock();
      const row = await shownRow("2004", "hm", "ban-2");
      fixture.twitch.failNext({ method: "POST", path: "/helix/moderation/bans", status: 403, message: "You may not ban this user." });
      row.focus();
      pressKey("b");
      await until(() => question() !== null, "the ban question");
      byId(DIALOG_CONFIRM_ID).click();
      await until(() => fixture.alerts.length === 1, "the alert");
      expect(fixture.alerts).toEqual(["Ban failed: You may not ban this user."]);
      expect(row.querySelector(".mirvak-chat-message-banned")).toBeNull();
      expect(byId("mirvak-chat-status").textContent).toBe("");
    });

    test("on a moderated channel the ban asks about this channel and acts in it as the moderator", async () => {
      fixture = await startDockFixture({}, (twitch) => {
        twitch.world.moderators["3001"] = [CHANNEL];
      });
      await fixture.dock.showChannelChat("3001");
      await fixture.connect("3001", 9);
      await fixture.push(
        "channel.chat.message",
        fixture.twitch.events.chatMessage({ broadcasterId: "3001", chatterId: "2004", text: "x" }),
      );
      const row = fixture.list().lastElementChild as HTMLElement;
      row.focus();
      pressKey("b");
      await until(() => question() !== null, "the ban question");
      expect(byId("app-dialog-message").textContent).toBe("Ban Newbie_Nick from this channel?");
      byId(DIALOG_CONFIRM_ID).click();
      await until(() => fixture.twitch.requests("POST", "/moderation/bans").length === 1, "the ban");
      const [request] = fixture.twitch.requests("POST", "/moderation/bans");
      expect(Object.fromEntries(request!.query)).toEqual({ broadcaster_id: "3001", moderator_id: CHANNEL });
    });
  });

  describe("keys that do nothing", () => {
    test.each([
      { title: "Ctrl+D", key: "d", modifiers: { ctrlKey: true } },
      { title: "Alt+T", key: "t", modifiers: { altKey: true } },
      { title: "Meta+W", key: "w", modifiers: { metaKey: true } },
      { title: "Ctrl+B", key: "b", modifiers: { ctrlKey: true } },
      { title: "a key with no action", key: "x", modifiers: {} },
    ])("$title on a focused row", async ({ key, modifiers }) => {
      await connectedDock();
      const row = await shownRow("2004", "spam", "mod-1");
      row.focus();
      const event = pressKey(key, modifiers);
      await settle();
      expect(event.defaultPrevented).toBe(false);
      expect(question()).toBeNull();
      expect(writes()).toEqual([]);
    });

    test("typing in the composer, or pressing a key on a row's button, acts on no row", async () => {
      await connectedDock();
      const row = await shownRow("2004", "spam", "typing-1");
      const input = byId<HTMLInputElement>("mirvak-chat-message-input");
      input.focus();
      for (const key of ["d", "t", "b", "w", "Delete"]) pressKey(key);
      row.querySelector<HTMLButtonElement>('button[title="Warn user"]')!.focus();
      for (const key of ["d", "b", "Delete"]) pressKey(key);
      await settle();
      expect(question()).toBeNull();
      expect(writes()).toEqual([]);
    });

    test("a notice and the broadcaster's own row take no keys and name none", async () => {
      await connectedDock();
      const own = await shownRow(CHANNEL, "hello chat", "own-1", [{ set_id: "broadcaster", id: "1", info: "" }]);
      fixture.dock.postDockNotice("Newbie_Nick has been warned.");
      await fixture.dock.arrivalsDone();
      const notice = fixture.list().lastElementChild as HTMLElement;
      expect(notice.classList.contains("mirvak-chat-system-notice")).toBe(true);
      expect(own.hasAttribute("aria-keyshortcuts")).toBe(false);
      expect(own.getAttribute("aria-label")).toBe("Streamer: hello chat");
      expect(notice.hasAttribute("tabindex")).toBe(false);
      own.focus();
      for (const key of ["d", "t", "b", "w"]) pressKey(key);
      for (const key of ["d", "t", "b", "w"]) pressOn(notice, key);
      await settle();
      expect(question()).toBeNull();
      expect(writes()).toEqual([]);
    });

    test("while a dialog is up, a key that still reaches a row does nothing", async () => {
      await connectedDock();
      const row = await shownRow("2004", "spam", "dialog-1");
      void askToConfirm("Disconnect from Twitch?", { confirmLabel: "Disconnect" });
      await until(() => question() !== null, "the dialog");
      for (const key of ["d", "b"]) pressOn(row, key);
      await settle();
      expect(byId(DIALOG_ID).querySelector("h2")?.textContent).not.toBe("Ban Newbie_Nick");
      expect(writes()).toEqual([]);
      byId(DIALOG_CANCEL_ID).click();
    });
  });

  describe("moving between rows", () => {
    const tabStops = () =>
      [...fixture.list().querySelectorAll<HTMLElement>("*")]
        .filter((element) => element.tabIndex >= 0)
        .map((element) => element.dataset.messageId);

    test("the list is one tab stop; Up, Down, Home and End move between messages and pass over notices", async () => {
      await connectedDock();
      const first = await shownRow("2004", "one", "nav-1");
      fixture.dock.postDockNotice("Slow mode enabled.");
      const second = await shownRow("2003", "two", "nav-2");
      const third = await shownRow("2004", "three", "nav-3");
      expect(first.getAttribute("role")).toBe("article");
      expect(first.getAttribute("aria-label")).toBe("Newbie_Nick: one");
      expect(first.getAttribute("aria-keyshortcuts")).toBe("Delete D T B W");
      // Before anyone has chosen a row, the tab stop is the newest message.
      expect(tabStops()).toEqual(["nav-3"]);

      third.focus();
      const moves: Array<[string, HTMLElement]> = [
        ["ArrowUp", second],
        ["ArrowUp", first],
        ["ArrowUp", first],
        ["End", third],
        ["ArrowDown", third],
        ["Home", first],
        ["ArrowDown", second],
      ];
      for (const [key, expected] of moves) {
        const event = pressKey(key);
        expect(event.defaultPrevented).toBe(true);
        expect(document.activeElement).toBe(expected);
        expect(tabStops()).toEqual([expected.dataset.messageId]);
      }

      // The chosen row keeps the tab stop while chat goes on.
      await shownRow("2004", "four", "nav-4");
      expect(tabStops()).toEqual(["nav-2"]);
      expect(document.activeElement).toBe(second);
    });

    test("Left and Right walk the focused row's buttons; Up and Down from a button go to the next row", async () => {
      await connectedDock();
      const first = await shownRow("2004", "one", "btn-1");
      const second = await shownRow("2003", "two", "btn-2");
      first.focus();
      const labels: string[] = [];
      for (const key of ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft"]) {
        pressKey(key);
        labels.push(document.activeElement?.getAttribute("aria-label") ?? "");
      }
      expect(labels).toEqual([
        "Delete Newbie_Nick's message",
        "Timeout Newbie_Nick",
        "Warn Newbie_Nick",
        "Warn Newbie_Nick",
        "Timeout Newbie_Nick",
      ]);
      pressKey("ArrowDown");
      expect(document.activeElement).toBe(second);
      expect(tabStops()).toEqual(["btn-2"]);
    });

    test("when the chosen row leaves the list, the tab stop goes to the newest message", async () => {
      await connectedDock();
      const first = await shownRow("2004", "one", "gone-1");
      await shownRow("2004", "two", "gone-2");
      first.focus();
      expect(tabStops()).toEqual(["gone-1"]);
      await fixture.dock.showChannelChat(CHANNEL);
      await settle();
      expect(tabStops()).toEqual(["gone-2"]);
    });
  });
});

describe("the chat window from the keyboard", () => {
  let twitch: FakeTwitch;

  afterEach(async () => {
    closeTestStore();
    await twitch.close();
  });

  test("its rows take the same keys and the same moves as the dock's", async () => {
    twitch = await startFakeTwitch();
    const host = (await openTestStore("open"))!;
    host.host.build.twitchHelixUrl = twitch.helixUrl;
    loadPage("chatWindow.html");
    const credentials = { ...emptyTwitchCredentials(), clientId: "testclientid0123456789abcdefgh", accessToken: "test-access-token" };
    const view = createChatWindowView({
      loadCredentials: async () => ({ ...credentials, broadcasterId: CHANNEL, broadcasterName: "Streamer" }),
      alert: () => undefined,
    });
    await view.showChannelChat(CHANNEL);
    const base = { broadcaster_id: CHANNEL, chatter_id: "2004", chatter_name: "Newbie_Nick", fragments: "[]", status_note: "" };
    view.showRow({ ...base, id: 1, message_id: "w1", text: "first" } as ChatMessageRow);
    view.showNotice("Slow mode enabled.");
    view.showRow({ ...base, id: 2, message_id: "w2", text: "second" } as ChatMessageRow);
    const list = byId("mirvak-chat-message-list");
    const [first, , second] = [...list.children] as HTMLElement[];
    await settle();
    expect([...list.querySelectorAll<HTMLElement>('[tabindex="0"]')].map((element) => element.dataset.messageId)).toEqual(["w2"]);

    second!.focus();
    pressKey("ArrowUp");
    expect(document.activeElement).toBe(first);
    pressKey("b");
    await until(() => question() !== null, "the ban question");
    expect(document.activeElement?.id).toBe(DIALOG_CANCEL_ID);
    byId(DIALOG_CONFIRM_ID).click();
    await until(() => first!.querySelector(".mirvak-chat-message-banned") !== null, "the banned mark");
    expect(twitch.requests("POST", "/moderation/bans").map((request) => request.body)).toEqual([
      { data: { user_id: "2004", reason: "No reason provided" } },
    ]);
    expect(byId("mirvak-chat-status").textContent).toBe("Newbie_Nick has been banned.");
  });
});

describe("PANIC from the keyboard", () => {
  let fixture: PanelFixture;

  afterEach(async () => {
    await fixture.close();
  });

  const panicButton = () => document.querySelector<HTMLButtonElement>(".panic-button")!;
  const patches = () =>
    fixture.helix.sent.filter((request) => request.method === "PATCH" && request.url.pathname.endsWith("/chat/settings"));

  async function wiredPanel(): Promise<void> {
    fixture = await startPanelFixture();
    wireDashboardControls(fixture.features);
    const world = fixture.helix.twitch.world;
    world.chatSettings[CHANNEL] = {
      ...world.chatSettings[CHANNEL]!,
      broadcaster_id: CHANNEL,
      emote_mode: false,
      follower_mode: false,
      subscriber_mode: false,
      slow_mode: false,
      slow_mode_wait_time: null,
    };
    applyChatSettings((await fetchChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL))!);
  }

  test("the button names its shortcut", async () => {
    await wiredPanel();
    expect(panicButton().getAttribute("aria-keyshortcuts")).toBe("Control+Shift+P");
    expect(panicButton().title).toContain("Ctrl+Shift+P");
  });

  test.each([
    { title: "a click", trigger: () => panicButton().click() },
    {
      title: "Ctrl+Shift+P while typing in the chat composer",
      trigger: () => {
        byId("mirvak-chat-message-input").focus();
        pressKey("P", { ctrlKey: true, shiftKey: true });
      },
    },
    { title: "Ctrl+Shift+P with nothing focused", trigger: () => pressOn(document.body, "P", { ctrlKey: true, shiftKey: true }) },
  ])("$title locks the chat down", async ({ trigger }) => {
    await wiredPanel();
    trigger();
    await until(() => fixture.notices.length === 1, "the dock notice");
    expect(patches().map((request) => request.body)).toEqual([
      { emote_mode: true, follower_mode: true, subscriber_mode: true, slow_mode: true, slow_mode_wait_time: 30 },
    ]);
    expect(fixture.notices).toEqual(["Panic mode engaged — chat locked down."]);
    expect(panicButton().textContent).toBe("PANIC OFF");
  });

  test.each([
    {
      title: "a question",
      open: () => {
        stopAnsweringDialogs();
        void askToConfirm("Disconnect from Twitch?", { confirmLabel: "Disconnect" });
      },
    },
    { title: "the settings panel", open: () => showOverlay("settings-modal") },
  ])("the shortcut does nothing while $title is up, nor without Shift", async ({ open }) => {
    await wiredPanel();
    pressOn(document.body, "p", { ctrlKey: true });
    open();
    pressKey("P", { ctrlKey: true, shiftKey: true });
    pressOn(document.body, "P", { ctrlKey: true, shiftKey: true });
    await settle();
    expect(patches()).toEqual([]);
    expect(fixture.notices).toEqual([]);
  });
});
