// The chat dock against the fake Twitch: notifications pushed on its EventSub socket arrive,
// are stored and shown once and in order, bursts are grouped per frame, and the composer, row
// buttons and held messages reach Helix with the bodies Twitch's reference takes.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { DOCK_LIST_LIMIT } from "../../pages/dashboard/chatDock/chatDockFeature";
import { loadChatHistory } from "../../pages/store/chatHistoryStore";
import { byId } from "./pageFixtures";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

let fixture: DockFixture;
let errors: unknown[][];

beforeEach(() => {
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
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

const chat = (chatterId: string, text: string, messageId: string, extra: Record<string, unknown> = {}) =>
  fixture.twitch.events.chatMessage({ chatterId, text, messageId, ...extra });

describe("arriving chat", () => {
  test("is shown in order, stored under the dock's channel and forwarded on the chat feed", async () => {
    await connectedDock();
    await fixture.push("channel.chat.message", chat("2003", "first", "m1"));
    await fixture.push("channel.chat.message", chat("2002", "second", "m2", { badges: [{ set_id: "vip", id: "1", info: "" }] }));
    expect(fixture.shownTexts().map((text) => text.replace(/🗑⏱⚠$/, ""))).toEqual(["ViewerVal: first", "♦ VipVictor: second"]);
    expect(fixture.storedRows().map((row) => [row.message_id, row.chatter_name, row.text, row.is_vip])).toEqual([
      ["m1", "ViewerVal", "first", 0],
      ["m2", "VipVictor", "second", 1],
    ]);
    const posted = fixture.feed.filter((message) => message.type === "message");
    expect(posted.map((message) => message.type === "message" && message.row.message_id)).toEqual(["m1", "m2"]);
    expect(byId("mirvak-chat-message-list").querySelector<HTMLElement>(".mirvak-chat-message")?.dataset.rowId).toBe(
      String(fixture.storedRows()[0]?.id),
    );
  });

  test("the same message delivered twice is stored and shown once", async () => {
    await connectedDock();
    const event = chat("2003", "only once", "dup-1");
    await fixture.push("channel.chat.message", event);
    // Around a reconnect Twitch may send it again.
    await fixture.push("channel.chat.message", event);
    await fixture.push("channel.chat.message", chat("2003", "next", "m-next"));
    expect(fixture.storedRows().map((row) => row.message_id)).toEqual(["dup-1", "m-next"]);
    expect(fixture.list().children.length).toBe(2);
  });

  test("a message already in the history is not stored again when delivered after a restart of the dock", async () => {
    await connectedDock();
    await fixture.push("channel.chat.message", chat("2003", "kept", "h-1"));
    await fixture.dock.showChannelChat(CHANNEL);
    expect(fixture.shownTexts()).toHaveLength(1);
    await fixture.push("channel.chat.message", chat("2003", "kept", "h-1"));
    expect(fixture.storedRows()).toHaveLength(1);
    expect(fixture.list().children.length).toBe(1);
  });

  test("events before the first channel switch are ignored and not stored", async () => {
    fixture = await startDockFixture();
    await fixture.connect();
    await fixture.push("channel.chat.message", chat("2003", "too early", "early"));
    await fixture.push("channel.ban", fixture.twitch.events.ban({ userId: "2004" }));
    expect(fixture.storedRows()).toEqual([]);
    expect(fixture.list().children.length).toBe(0);
  });

  test("a burst is saved with one call and shown with one update per frame, limited to 200 and in order", async () => {
    await connectedDock();
    // Each insertion into the list is one record, however many rows it carries.
    let insertions = 0;
    const counting = new MutationObserver((records) => void (insertions += records.filter((r) => r.addedNodes.length > 0).length));
    counting.observe(fixture.list(), { childList: true });
    const total = 450;
    for (let n = 1; n <= total; n++) fixture.twitch.eventSub.sendNotification("channel.chat.message", chat("2003", `burst ${n}`, `b${n}`));
    await until(() => fixture.feed.filter((m) => m.type === "message").length === total, "every message forwarded");
    await fixture.dock.arrivalsDone();
    await Promise.resolve();
    counting.disconnect();

    // Nothing lost or reordered: every message was forwarded, in the order Twitch sent it.
    expect(fixture.feed.flatMap((m) => (m.type === "message" ? [m.row.text] : []))).toEqual(
      Array.from({ length: total }, (_, i) => `burst ${i + 1}`),
    );
    // Grouped: far fewer saves than messages, and never more saves than frames.
    expect(fixture.saveCalls.reduce((sum, n) => sum + n, 0)).toBe(total);
    expect(fixture.saveCalls.length).toBeLessThan(total / 5);
    expect(fixture.saveCalls.length).toBeLessThanOrEqual(fixture.frames.count);
    // The list and the store keep the newest 200, in order.
    const newest = Array.from({ length: DOCK_LIST_LIMIT }, (_, i) => `burst ${total - DOCK_LIST_LIMIT + i + 1}`);
    expect(fixture.list().children.length).toBe(DOCK_LIST_LIMIT);
    expect(fixture.shownTexts().map((text) => text.replace(/^ViewerVal: /, "").replace(/🗑⏱⚠.*$/, ""))).toEqual(newest);
    expect(fixture.storedRows().map((row) => row.text)).toEqual(newest);
    expect(insertions).toBeGreaterThan(0);
    expect(insertions).toBeLessThanOrEqual(fixture.saveCalls.length);
  });

  test("a notice counts against the same 200 children as the rows", async () => {
    await connectedDock();
    for (let n = 1; n <= DOCK_LIST_LIMIT; n++)
      fixture.twitch.eventSub.sendNotification("channel.chat.message", chat("2003", `m ${n}`, `n${n}`));
    await until(() => fixture.list().children.length === DOCK_LIST_LIMIT, "200 rows");
    fixture.dock.postDockNotice("Streamer enabled slow mode.");
    await fixture.dock.arrivalsDone();
    expect(fixture.list().children.length).toBe(DOCK_LIST_LIMIT);
    expect(fixture.list().firstElementChild?.textContent).toContain("m 2");
    expect(fixture.list().lastElementChild?.className).toBe("mirvak-chat-message mirvak-chat-system-notice");
    expect(fixture.feed.at(-1)).toEqual({ type: "notice", text: "Streamer enabled slow mode." });
  });

  test("a failing store still shows the chat, with time-based ids", async () => {
    await connectedDock({ saveMessages: async () => Promise.reject(new Error("disk I/O error")) });
    await fixture.push("channel.chat.message", chat("2003", "still shown", "f1"));
    expect(fixture.shownTexts()[0]).toContain("still shown");
    expect(errors).toContainEqual(["[ChatDock] Saving chat messages failed:", new Error("disk I/O error")]);
  });
});

describe("deletions and notices from Twitch", () => {
  test("a delete notification marks the row deleted in the list and the store and forwards it", async () => {
    await connectedDock();
    await fixture.push("channel.chat.message", chat("2003", "bad words", "del-1"));
    await fixture.push(
      "channel.chat.message_delete",
      fixture.twitch.events.chatMessageDelete({ targetUserId: "2003", messageId: "del-1" }),
    );
    const element = fixture.list().firstElementChild!;
    expect(element.querySelector(".mirvak-chat-message-text")?.textContent).toBe("[message deleted]");
    expect(element.querySelector(".mirvak-chat-message-text")?.classList.contains("is-deleted")).toBe(true);
    expect(element.querySelector(".mirvak-chat-message-actions")).toBeNull();
    expect(fixture.storedRows()[0]?.status_note).toBe("chat_message_deleted");
    expect(fixture.feed.at(-1)).toEqual({ type: "delete", messageId: "del-1" });
  });

  test.each([
    { title: "a ban", type: "channel.ban", event: { userId: "2004" }, notice: "Streamer has banned Newbie_Nick." },
    {
      title: "a timeout",
      type: "channel.ban",
      event: { userId: "2004", moderatorId: "2001", durationSeconds: 600 },
      notice: "ModMaria has timed out Newbie_Nick.",
    },
    { title: "an unban", type: "channel.unban", event: { userId: "2004" }, notice: "Streamer has unbanned Newbie_Nick." },
  ])("$title becomes a dock notice, not stored", async ({ type, event, notice }) => {
    await connectedDock();
    const built = type === "channel.ban" ? fixture.twitch.events.ban(event) : fixture.twitch.events.unban(event);
    await fixture.push(type, built);
    expect(fixture.shownTexts()).toEqual([notice]);
    expect(fixture.storedRows()).toEqual([]);
    expect(fixture.feed).toContainEqual({ type: "notice", text: notice });
  });

  describe("on a channel the user moderates", () => {
    const moderatedDock = async () => {
      fixture = await startDockFixture({}, (twitch) => {
        twitch.world.moderators["3001"] = ["1000", "2001"];
      });
      await fixture.dock.showChannelChat("3001");
      await fixture.connect("3001", 9);
      const types = fixture.twitch.eventSub.sessions.at(-1)!.subscriptions.map((entry) => `${entry.type} v${entry.version}`);
      expect(types).toContain("channel.moderate v2");
      expect(types).not.toContain("channel.ban v1");
      return fixture;
    };
    const moderate = (action: string, userId: string | null = "2004", details: Record<string, unknown> = {}) =>
      fixture.twitch.events.moderate({ broadcasterId: "3001", moderatorId: "2001", action, userId, details });

    test.each([
      { action: "ban", details: { reason: "spam" }, notice: "ModMaria has banned Newbie_Nick." },
      { action: "timeout", details: { reason: "", expires_at: "2026-12-18T03:00:00Z" }, notice: "ModMaria has timed out Newbie_Nick." },
      { action: "unban", notice: "ModMaria has unbanned Newbie_Nick." },
      { action: "untimeout", notice: "ModMaria has lifted the timeout of Newbie_Nick." },
      { action: "warn", details: { reason: "be nice", chat_rules_cited: null }, notice: "ModMaria has warned Newbie_Nick." },
      { action: "vip", notice: "ModMaria has made Newbie_Nick a VIP." },
      { action: "unmod", notice: "ModMaria has removed Newbie_Nick as a moderator." },
      { action: "raid", details: { viewer_count: 12 }, notice: "ModMaria has started a raid to Newbie_Nick." },
      { action: "slow", user: null, details: { wait_time_seconds: 30 }, notice: "ModMaria has turned on slow mode (30 seconds)." },
      {
        action: "followers",
        user: null,
        details: { follow_duration_minutes: 1 },
        notice: "ModMaria has turned on followers-only chat (1 minute).",
      },
      { action: "emoteonlyoff", user: null, notice: "ModMaria has turned off emote-only chat." },
      { action: "clear", user: null, notice: "ModMaria has cleared the chat." },
    ])("$action from channel.moderate becomes the notice “$notice”", async ({ action, user, details, notice }) => {
      await moderatedDock();
      await fixture.push("channel.moderate", moderate(action, user === null ? null : "2004", details));
      expect(fixture.shownTexts()).toEqual([notice]);
      expect(fixture.feed).toContainEqual({ type: "notice", text: notice });
      expect(fixture.storedRows("3001")).toEqual([]);
    });

    test("actions the dock does not show, and another channel's, add nothing", async () => {
      await moderatedDock();
      // A deletion comes with its own notification; term lists are not shown. Notifications
      // arrive in order, so once the last one shows, the earlier ones were handled.
      fixture.twitch.eventSub.sendNotification("channel.moderate", moderate("delete", "2004", { message_id: "m-1", message_body: "x" }));
      fixture.twitch.eventSub.sendNotification("channel.moderate", moderate("add_blocked_term", null));
      fixture.dock.handleModerationAction({ kind: "ban", broadcasterId: "1000", moderatorName: "Streamer", userName: "x", duration: null });
      await fixture.push("channel.moderate", moderate("ban"));
      expect(fixture.shownTexts()).toEqual(["ModMaria has banned Newbie_Nick."]);
    });
  });

  test("a timeout without names names 'A moderator' and 'viewer'", async () => {
    fixture = await startDockFixture();
    await fixture.dock.showChannelChat(CHANNEL);
    fixture.dock.handleChannelBan({ is_permanent: false });
    await fixture.dock.arrivalsDone();
    expect(fixture.shownTexts()).toEqual(["A moderator has timed out viewer."]);
  });
});

describe("the chat window told of the working channel", () => {
  test("at every switch, and whenever a starting window asks", async () => {
    fixture = await startDockFixture();
    fixture.postFromOtherPage({ type: "channel_request" });
    // Before the first switch there is nothing to name.
    expect(fixture.feed).toEqual([]);
    fixture.dock.setChatChannelLabel("raidbuddy");
    await fixture.dock.showChannelChat("3001");
    fixture.dock.setChatChannelLabel("Streamer");
    await fixture.dock.showChannelChat(CHANNEL);
    fixture.postFromOtherPage({ type: "channel_request" });
    fixture.postFromOtherPage({ type: "something else" });
    expect(fixture.feed).toEqual([
      { type: "channel", channelId: "3001", channelName: "raidbuddy" },
      { type: "channel", channelId: CHANNEL, channelName: "Streamer" },
      { type: "channel", channelId: CHANNEL, channelName: "Streamer" },
    ]);
  });
});

describe("history and CLEAR LOCAL HISTORY", () => {
  test("a channel switch shows the stored history with its deleted and warned marks", async () => {
    await connectedDock();
    for (const [id, text] of [
      ["a", "one"],
      ["b", "two"],
      ["c", "three"],
    ] as const)
      await fixture.push("channel.chat.message", chat("2003", text, id));
    const [first, second] = fixture.storedRows();
    fixture.host.inspect().prepare("UPDATE chat_messages SET status_note = 'chat_message_deleted' WHERE id = ?").run(first!.id);
    fixture.host.inspect().prepare("UPDATE chat_messages SET warned_at = CURRENT_TIMESTAMP WHERE id = ?").run(second!.id);
    await fixture.dock.showChannelChat("other");
    expect(fixture.list().children.length).toBe(0);
    await fixture.dock.showChannelChat(CHANNEL);
    expect(fixture.shownTexts()).toEqual(["ViewerVal: [message deleted]", "ViewerVal: two🗑⏱⚠ [warned]", "ViewerVal: three🗑⏱⚠"]);
  });

  test("CLEAR LOCAL HISTORY empties the list and the channel's history and plays the tone; before a channel only the tone", async () => {
    const tones: string[] = [];
    fixture = await startDockFixture({ playTestTone: () => void tones.push("tone") });
    await fixture.dock.clearChatPreview();
    expect(tones).toEqual(["tone"]);
    await fixture.dock.showChannelChat(CHANNEL);
    await fixture.connect();
    await fixture.push("channel.chat.message", chat("2003", "x", "c1"));
    await fixture.dock.clearChatPreview();
    expect(tones).toEqual(["tone", "tone"]);
    expect(fixture.list().children.length).toBe(0);
    expect(await loadChatHistory(CHANNEL)).toEqual([]);
    expect(fixture.feed.filter((message) => message.type === "notice")).toEqual([]);
  });
});

describe("the composer", () => {
  const input = () => byId<HTMLInputElement>("mirvak-chat-message-input");
  const status = () => byId("mirvak-chat-status");
  const sendButton = () => document.querySelector<HTMLButtonElement>('#mirvak-chat-composer button[type="submit"]')!;

  test("the input takes at most 500 characters and no autocomplete", async () => {
    fixture = await startDockFixture();
    expect(input().maxLength).toBe(500);
    expect(input().getAttribute("autocomplete")).toBe("off");
  });

  test("sends as the signed-in user, empties the input, and the message comes back through EventSub", async () => {
    await connectedDock();
    input().value = "  hello <chat> & friends  ";
    await fixture.dock.submitChatMessage();
    expect(fixture.twitch.requests("POST", "/chat/messages").map((request) => request.body)).toEqual([
      { broadcaster_id: CHANNEL, sender_id: CHANNEL, message: "hello <chat> & friends" },
    ]);
    expect(input().value).toBe("");
    expect(status().textContent).toBe("");
    expect(sendButton().disabled).toBe(false);
    await until(() => fixture.shownTexts().length === 1, "the echoed message");
    expect(fixture.shownTexts()).toEqual(["Streamer: hello <chat> & friends"]);
  });

  test("on a moderated channel it sends into that channel as the moderator", async () => {
    fixture = await startDockFixture({}, (twitch) => {
      twitch.world.moderators["3001"] = ["1000"];
    });
    await fixture.dock.showChannelChat("3001");
    input().value = "hi from the mod";
    await fixture.dock.submitChatMessage();
    expect(fixture.twitch.requests("POST", "/chat/messages").map((request) => request.body)).toEqual([
      { broadcaster_id: "3001", sender_id: CHANNEL, message: "hi from the mod" },
    ]);
    expect(status().textContent).toBe("");
  });

  test.each([
    {
      title: "a refusal shows Twitch's message",
      setUp: (f: DockFixture) =>
        f.twitch.failNext({ method: "POST", path: "/helix/chat/messages", status: 403, message: "The sender must be allowed to chat." }),
      shown: "Send failed: The sender must be allowed to chat.",
    },
    {
      title: "a refusal without a message shows the status",
      setUp: (f: DockFixture) => f.twitch.failNext({ method: "POST", path: "/helix/chat/messages", status: 500, body: "" }),
      shown: "Send failed: HTTP 500",
    },
    {
      title: "a message Twitch answered but dropped is not sent",
      setUp: (f: DockFixture) =>
        void (f.twitch.world.chatDropReason = {
          code: "msg_duplicate",
          message: "Your message is identical to the one you sent less than 30 seconds ago.",
        }),
      shown: "Send failed: Your message is identical to the one you sent less than 30 seconds ago.",
    },
  ])("$title; the text stays in the input", async ({ setUp, shown }) => {
    await connectedDock();
    setUp(fixture);
    input().value = "keep me";
    await fixture.dock.submitChatMessage();
    expect(status().textContent).toBe(shown);
    expect(input().value).toBe("keep me");
    expect(sendButton().disabled).toBe(false);
    expect(errors.some(([tag]) => tag === "[ChatDock] Send message failed:")).toBe(true);
    // The next attempt clears the old error first.
    input().value = "again";
    fixture.twitch.world.chatDropReason = null;
    await fixture.dock.submitChatMessage();
    expect(status().textContent).toBe("");
  });

  test("only blanks send nothing", async () => {
    fixture = await startDockFixture();
    await fixture.dock.showChannelChat(CHANNEL);
    input().value = "   ";
    await fixture.dock.submitChatMessage();
    expect(fixture.twitch.requests("POST", "/chat/messages")).toEqual([]);
  });
});
