// The chat window page on its real markup and a real SQLite store: start-up shows the stored
// history and held messages of the channel the dashboard works on, then the page follows the chat feed
// (a real BroadcastChannel) for every kind of message the dashboard posts.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CHAT_FEED_CHANNEL, type ChatFeedMessage } from "../../pages/chatView/chatFeed";
import { createChatWindowView } from "../../pages/chat/chatWindowView";
import { startChatWindow } from "../../pages/chat/startChatWindow";
import { resetEventsForTests } from "../../pages/shell/events";
import {
  loadChatHistory,
  saveChatMessage,
  upsertHeldMessage,
  type ChatMessageRow,
  type HeldMessage,
} from "../../pages/store/chatHistoryStore";
import { setSetting } from "../../pages/store/settingsStore";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { byId, loadPage } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

const CHANNEL = "1000";

let dashboard: BroadcastChannel;
let heard: unknown[];
let channelRequests: number;
// What the test's dashboard names as its working channel; null: it does not answer.
let workingChannel: { channelId: string; channelName: string } | null;
let tones: number;
let stopWindow: (() => void) | null = null;
let host: SqliteHost;

const textOfRow = (rowId: number) => document.querySelector(`[data-row-id="${rowId}"] .mirvak-chat-message-text`)?.textContent;
const shownTexts = () =>
  [...byId("mirvak-chat-message-list").children].map(
    (row) => row.querySelector(".mirvak-chat-message-text")?.textContent ?? row.textContent,
  );
const heldIds = () => [...byId("mirvak-held-queue-list").children].map((item) => (item as HTMLElement).dataset.messageId);
const heldHidden = () => byId("mirvak-held-queue-wrap").classList.contains("hidden");
const post = (message: ChatFeedMessage | Record<string, unknown>) => dashboard.postMessage(message);
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 2000, interval: 10 });

function row(id: number, text: string, extra: Partial<ChatMessageRow> = {}): ChatMessageRow {
  return {
    id,
    broadcaster_id: CHANNEL,
    message_id: `m${id}`,
    chatter_id: "2003",
    chatter_name: "ViewerVal",
    text,
    fragments: "[]",
    color: "",
    is_sub: 0,
    is_vip: 0,
    is_broadcaster: 0,
    is_moderator: 0,
    status_note: "",
    warned_at: null,
    warn_reason: null,
    risk_hint: "",
    created_at: "2026-12-15 20:00:00",
    ...extra,
  } as ChatMessageRow;
}

function held(messageId: string): HeldMessage {
  return {
    id: 90,
    broadcaster_id: CHANNEL,
    message_id: messageId,
    chatter_id: "2004",
    chatter_name: "Newbie_Nick",
    text: "held text",
    fragments: "[]",
    hold_reason: "automod",
    automod_category: "swearing",
    automod_level: 4,
    status: "held",
    created_at: "2026-12-15 20:00:00",
    resolved_at: null,
  } as HeldMessage;
}

beforeEach(async () => {
  resetEventsForTests();
  host = (await openTestStore("open"))!;
  loadPage("chatWindow.html");
  await setSetting("twitch_broadcaster_id", CHANNEL);
  await setSetting("twitch_broadcaster_name", "streamer");
  await saveChatMessage(CHANNEL, { message_id: "h1", chatter_id: "2003", chatter_name: "ViewerVal", text: "stored one" });
  await saveChatMessage(CHANNEL, { message_id: "h2", chatter_id: "2003", chatter_name: "ViewerVal", text: "stored two" });
  await upsertHeldMessage(CHANNEL, { message_id: "held-1", chatter_id: "2004", chatter_name: "Newbie_Nick", text: "held text" });
  dashboard = new BroadcastChannel(CHAT_FEED_CHANNEL);
  heard = [];
  channelRequests = 0;
  workingChannel = { channelId: CHANNEL, channelName: "streamer" };
  // Answers a starting window the way the dashboard's dock does.
  dashboard.onmessage = (event) => {
    if (event.data?.type !== "channel_request") return void heard.push(event.data);
    channelRequests++;
    if (workingChannel) post({ type: "channel", ...workingChannel });
  };
  tones = 0;
});

afterEach(() => {
  installHelixTransport(null);
  stopWindow?.();
  stopWindow = null;
  dashboard.close();
  closeTestStore();
});

async function start(): Promise<void> {
  const started = await startChatWindow(createChatWindowView({ alert: () => undefined, playTestTone: () => void tones++ }));
  stopWindow = started.stop;
}

describe("chat window start-up", () => {
  test("shows the broadcaster's stored history and held messages, then the page", async () => {
    await start();
    expect(byId("mirvak-chat-channel-label").textContent).toBe("streamer");
    expect(shownTexts()).toEqual(["stored one", "stored two"]);
    expect(heldIds()).toEqual(["held-1"]);
    expect(heldHidden()).toBe(false);
    expect(document.documentElement.style.visibility).toBe("visible");
    // Stored rows carry their buttons here as in the dock.
    expect(byId("mirvak-chat-message-list").querySelectorAll(".mirvak-chat-action-btn")).toHaveLength(6);
  });

  test("rows forwarded while the history loads are shown after it, once", async () => {
    // The history read answers only after the forwarded row has reached the page.
    const select = host.handlers["sql.select"]!;
    host.handlers["sql.select"] = async (args) => {
      await new Promise((resolve) => setTimeout(resolve, 30));
      return select(args);
    };
    const started = start();
    post({ type: "message", row: row(500, "arrived during start-up") });
    await started;
    await eventually(() => expect(shownTexts()).toEqual(["stored one", "stored two", "arrived during start-up"]));
    post({ type: "message", row: row(500, "arrived during start-up") });
    post({ type: "notice", text: "marker" });
    await eventually(() => expect(shownTexts().at(-1)).toBe("marker"));
    expect(shownTexts()).toHaveLength(4);
  });

  test("is coloured with the broadcaster's chosen scheme and the dashboard's panel opacity", async () => {
    await setSetting(`selected_scheme_${CHANNEL}`, JSON.stringify({ nickname: "Ember", bgcolor: "#1A1110", cellbackground: "#241816" }));
    await setSetting("local_display_settings", JSON.stringify({ panelOpacity: "70" }));
    await start();
    const root = document.documentElement.style;
    expect([root.getPropertyValue("--bg-color"), root.getPropertyValue("--panel-bg")]).toEqual(["#1A1110", "rgba(36, 24, 22, 0.7)"]);
  });

  test("shows, sends into and clears the dashboard's working channel, a moderated one included", async () => {
    await saveChatMessage("3001", { message_id: "o1", chatter_id: "2003", chatter_name: "ViewerVal", text: "over there" });
    await upsertHeldMessage("3001", { message_id: "held-o", chatter_id: "2004", chatter_name: "Newbie_Nick", text: "held there" });
    workingChannel = { channelId: "3001", channelName: "raidbuddy" };
    await setSetting("twitch_client_id", "testclientid0123456789abcdefgh");
    await setSetting("twitch_access_token", "test-access-token");
    const sent: Array<{ url: string; body: unknown }> = [];
    installHelixTransport({
      helixUrl: "http://127.0.0.1:9/helix",
      fetch: async (url, init) => {
        sent.push({ url, body: JSON.parse(String(init?.body ?? "null")) });
        return new Response(JSON.stringify({ data: [{ message_id: "x", is_sent: true, drop_reason: null }] }), { status: 200 });
      },
    });
    await start();
    expect(channelRequests).toBe(1);
    expect(byId("mirvak-chat-channel-label").textContent).toBe("raidbuddy");
    expect(shownTexts()).toEqual(["over there"]);
    expect(heldIds()).toEqual(["held-o"]);
    // Rows of the user's own channel, still on their way from before a switch, are not shown.
    post({ type: "message", row: row(600, "own channel") });
    post({ type: "message", row: row(601, "moderated channel", { broadcaster_id: "3001" }) });
    await eventually(() => expect(shownTexts()).toEqual(["over there", "moderated channel"]));
    (byId("mirvak-chat-message-input") as HTMLInputElement).value = "hello over there";
    byId("mirvak-chat-composer").dispatchEvent(new Event("submit", { cancelable: true }));
    await eventually(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toEqual({
      url: "http://127.0.0.1:9/helix/chat/messages",
      body: { broadcaster_id: "3001", sender_id: CHANNEL, message: "hello over there" },
    });
    byId("btn-clear-chat-preview").click();
    await eventually(() => expect(shownTexts()).toEqual([]));
    expect(await loadChatHistory("3001")).toEqual([]);
    expect((await loadChatHistory(CHANNEL)).map((stored) => stored.text)).toEqual(["stored one", "stored two"]);
  });

  test("without an answer from the dashboard it shows the signed-in broadcaster's channel", async () => {
    workingChannel = null;
    await start();
    expect(channelRequests).toBe(1);
    expect(byId("mirvak-chat-channel-label").textContent).toBe("streamer");
    expect(shownTexts()).toEqual(["stored one", "stored two"]);
  });

  test("tells the dashboard when it goes", async () => {
    await start();
    window.dispatchEvent(new Event("pagehide"));
    await eventually(() => expect(heard).toEqual([{ type: "popout_closed" }]));
  });
});

describe("listenChatFeed", () => {
  beforeEach(start);

  test("rows arrive in order, and the list keeps the newest 200", async () => {
    for (let n = 1; n <= 201; n++) post({ type: "message", row: row(1000 + n, `live ${n}`) });
    await eventually(() => expect(shownTexts().at(-1)).toBe("live 201"));
    expect(shownTexts()).toHaveLength(200);
    expect(shownTexts().slice(0, 2)).toEqual(["live 2", "live 3"]);
  });

  test.each([
    {
      title: "a risk hint is added to its row once",
      messages: [
        { type: "risk_hint", rowId: 501, riskHint: "new account" },
        { type: "risk_hint", rowId: 501, riskHint: "new account" },
      ],
      check: () =>
        expect([...document.querySelectorAll('[data-row-id="501"] .mirvak-chat-message-risk')].map((e) => e.textContent)).toEqual([
          "new account",
        ]),
    },
    {
      title: "a deletion marks the row and takes its buttons",
      messages: [{ type: "delete", messageId: "m501" }],
      check: () => {
        expect(textOfRow(501)).toBe("[message deleted]");
        expect(document.querySelectorAll('[data-row-id="501"] .mirvak-chat-action-btn')).toHaveLength(0);
      },
    },
    {
      title: "a notice is shown as a notice",
      messages: [{ type: "notice", text: "A moderator has banned viewer." }],
      check: () => expect(shownTexts().slice(-2)).toEqual(["A moderator has banned viewer.", "end"]),
    },
    {
      title: "a hold adds an item; a hold without a row is ignored",
      messages: [{ type: "automod_hold" }, { type: "automod_hold", row: held("held-2") }],
      check: () => expect(heldIds()).toEqual(["held-1", "held-2"]),
    },
    {
      title: "a resolution removes the item, and the list hides when empty",
      messages: [{ type: "automod_resolved", messageId: "held-1" }],
      check: () => {
        expect(heldIds()).toEqual([]);
        expect(heldHidden()).toBe(true);
      },
    },
  ])("$title", async ({ messages, check }) => {
    post({ type: "message", row: row(501, "to act on") });
    for (const message of messages) post(message);
    post({ type: "notice", text: "end" });
    await eventually(() => expect(shownTexts().at(-1)).toBe("end"));
    check();
  });

  test("a channel switch on the dashboard brings that channel's history, held messages and label", async () => {
    await saveChatMessage("3001", { message_id: "o1", chatter_id: "2003", chatter_name: "ViewerVal", text: "over there" });
    post({ type: "channel", channelId: "3001", channelName: "raidbuddy" });
    await eventually(() => expect(shownTexts()).toEqual(["over there"]));
    expect(byId("mirvak-chat-channel-label").textContent).toBe("raidbuddy");
    expect(heldIds()).toEqual([]);
    expect(heldHidden()).toBe(true);
    // Back to the own channel.
    post({ type: "channel", channelId: CHANNEL, channelName: "streamer" });
    await eventually(() => expect(shownTexts()).toEqual(["stored one", "stored two"]));
    expect(heldIds()).toEqual(["held-1"]);
  });

  test("messages of no known kind change nothing", async () => {
    const before = byId("mirvak-chat-dock").innerHTML;
    for (const message of [
      { type: "popout_closed" },
      { type: "clear" },
      { row: row(7, "no type") },
      { type: "message", row: "text" },
      { type: "channel", channelId: 3001 },
      { type: "channel_request" },
    ])
      post(message);
    dashboard.postMessage("not a record");
    post({ type: "risk_hint", rowId: 1, riskHint: "" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(byId("mirvak-chat-dock").innerHTML).toBe(before);
  });

  test("CLEAR LOCAL HISTORY empties this window's list and the stored rows, and tells the dashboard nothing", async () => {
    byId("btn-clear-chat-preview").click();
    await eventually(() => expect(shownTexts()).toEqual([]));
    expect(tones).toBe(1);
    expect(await loadChatHistory(CHANNEL)).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(heard).toEqual([]);
  });
});
