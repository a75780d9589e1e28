// Moderation from the dock against the fake Twitch: delete, timeout and warn from a row, the Held
// Messages list with APPROVE and DENY, and the risk hints beside new messages.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { computeRiskHint } from "../../pages/dashboard/chatDock/computeRiskHint";
import { listHeldMessages, saveChatMessage } from "../../pages/store/chatHistoryStore";
import { DIALOG_CANCEL_ID, DIALOG_CONFIRM_ID, DIALOG_ID, dialogFieldId } from "../../pages/ui/dialogs";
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

const rowButton = (element: Element, title: string) => element.querySelector<HTMLButtonElement>(`button[title="${title}"]`);

// Answers the row's question (warn, timeout) as it stands, with its confirm button.
async function confirmQuestion(): Promise<void> {
  await until(() => document.getElementById(DIALOG_ID) !== null, "the row's question");
  byId(DIALOG_CONFIRM_ID).click();
}

async function shownRow(chatterId: string, text: string, messageId: string): Promise<HTMLElement> {
  await fixture.push("channel.chat.message", fixture.twitch.events.chatMessage({ chatterId, text, messageId }));
  return fixture.list().lastElementChild as HTMLElement;
}

describe("row buttons", () => {
  test("delete reaches Helix as the signed-in moderator, then marks the row and the store", async () => {
    await connectedDock();
    const element = await shownRow("2004", "spam", "del-me");
    rowButton(element, "Delete message")!.click();
    await until(() => fixture.storedRows()[0]?.status_note === "chat_message_deleted", "the stored mark");
    const [request] = fixture.twitch.requests("DELETE", "/moderation/chat");
    expect(Object.fromEntries(request!.query)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: "del-me" });
    expect(element.querySelector(".mirvak-chat-message-text")?.textContent).toBe("[message deleted]");
    expect(element.querySelector(".mirvak-chat-message-actions")).toBeNull();
    expect(fixture.twitch.world.deletedMessages).toEqual([{ broadcaster_id: CHANNEL, moderator_id: CHANNEL, message_id: "del-me" }]);
  });

  test("warn offers the house reason, sends Twitch's body (data as one object) and records the warning; each success adds a mark", async () => {
    await connectedDock();
    const element = await shownRow("2004", "rude", "warn-me");
    for (let n = 1; n <= 2; n++) {
      rowButton(element, "Warn user")!.click();
      await until(() => document.getElementById(DIALOG_ID) !== null, "the warn question");
      expect((byId(dialogFieldId("reason")) as HTMLInputElement).value).toBe("Please review the chat rules.");
      expect(document.activeElement?.id).toBe(dialogFieldId("reason"));
      byId(DIALOG_CONFIRM_ID).click();
      await until(() => element.querySelectorAll(".mirvak-chat-message-warned").length === n, `warning ${n}`);
    }
    const [request] = fixture.twitch.requests("POST", "/moderation/warnings");
    expect(Object.fromEntries(request!.query)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL });
    expect(request!.body).toEqual({ data: { user_id: "2004", reason: "Please review the chat rules." } });
    const [stored] = fixture.storedRows();
    expect(stored?.warn_reason).toBe("Please review the chat rules.");
    expect(stored?.warned_at).toBeTruthy();
    expect(rowButton(element, "Warn user")!.disabled).toBe(false);
    expect(byId("mirvak-chat-status").textContent).toBe("Newbie_Nick has been warned.");
  });

  test("warn sends the reason the moderator typed, and a cancelled warning sends nothing", async () => {
    await connectedDock();
    const element = await shownRow("2004", "rude", "warn-typed");
    rowButton(element, "Warn user")!.click();
    await until(() => document.getElementById(DIALOG_ID) !== null, "the warn question");
    byId(DIALOG_CANCEL_ID).click();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.twitch.requests("POST", "/moderation/warnings")).toEqual([]);

    rowButton(element, "Warn user")!.click();
    await until(() => document.getElementById(DIALOG_ID) !== null, "the warn question again");
    (byId(dialogFieldId("reason")) as HTMLInputElement).value = "  No links, please.  ";
    byId(DIALOG_CONFIRM_ID).click();
    await until(() => element.querySelectorAll(".mirvak-chat-message-warned").length === 1, "the warned mark");
    expect(fixture.twitch.requests("POST", "/moderation/warnings")[0]!.body).toEqual({
      data: { user_id: "2004", reason: "No links, please." },
    });
    expect(fixture.storedRows()[0]?.warn_reason).toBe("No links, please.");
  });

  test.each([
    {
      title: "delete",
      button: "Delete message",
      path: "/helix/moderation/chat",
      method: "DELETE",
      alert: "Delete failed: You may not delete this message.",
      asks: false,
    },
    {
      title: "warn",
      button: "Warn user",
      path: "/helix/moderation/warnings",
      method: "POST",
      alert: "Warn failed: You may not delete this message.",
      asks: true,
    },
  ])("a refused $title leaves the row and the store as they were and says why", async ({ button, path, method, alert, asks }) => {
    await connectedDock();
    const element = await shownRow("2004", "stays", "keep-1");
    fixture.twitch.failNext({ method, path, status: 403, message: "You may not delete this message." });
    rowButton(element, button)!.click();
    if (asks) await confirmQuestion();
    await until(() => fixture.alerts.length === 1, "the alert");
    expect(fixture.alerts).toEqual([alert]);
    await until(() => rowButton(element, button)?.disabled === false, "the button enabled again");
    expect(element.querySelector(".mirvak-chat-message-text")?.textContent).toBe("stays");
    expect(element.querySelector(".mirvak-chat-message-warned")).toBeNull();
    const [stored] = fixture.storedRows();
    expect([stored?.status_note, stored?.warned_at]).toEqual(["", null]);
  });

  test.each([
    {
      title: "delete",
      button: "Delete message",
      column: "status_note",
      request: ["DELETE", "/moderation/chat"],
      log: "[ChatDock] Recording the deletion failed:",
      asks: false,
      shown: (element: Element) => element.querySelector(".mirvak-chat-message-text")?.textContent === "[message deleted]",
    },
    {
      title: "warn",
      button: "Warn user",
      column: "warned_at",
      request: ["POST", "/moderation/warnings"],
      log: "[ChatDock] Recording the warning failed:",
      asks: true,
      shown: (element: Element) => element.querySelectorAll(".mirvak-chat-message-warned").length === 1,
    },
  ])("an accepted $title that the store cannot record is still shown as done; the store's fault is only logged", async (action) => {
    await connectedDock();
    const element = await shownRow("2004", "rude", "unrecorded-1");
    fixture.host
      .inspect()
      .exec(
        `CREATE TRIGGER refuse_marks BEFORE UPDATE OF ${action.column} ON chat_messages BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`,
      );
    rowButton(element, action.button)!.click();
    if (action.asks) await confirmQuestion();
    await until(() => errors.some(([tag]) => tag === action.log), "the store's fault logged");
    await until(() => action.shown(element), "the row showing the action");
    expect(fixture.twitch.requests(action.request[0]!, action.request[1]!)).toHaveLength(1);
    expect(String(errors.find(([tag]) => tag === action.log)?.[1])).toContain("disk I/O error");
    expect(fixture.alerts).toEqual([]);
    expect(rowButton(element, action.button)?.disabled ?? false).toBe(false);
  });

  test("on a moderated channel the row buttons act in that channel as the moderator", async () => {
    fixture = await startDockFixture({}, (twitch) => {
      twitch.world.moderators["3001"] = ["1000"];
    });
    await fixture.dock.showChannelChat("3001");
    await fixture.connect("3001", 9);
    await fixture.push(
      "channel.chat.message",
      fixture.twitch.events.chatMessage({ broadcasterId: "3001", chatterId: "2004", text: "x", messageId: "mod-1" }),
    );
    const element = fixture.list().lastElementChild!;
    rowButton(element, "Delete message")!.click();
    await until(() => fixture.twitch.world.deletedMessages.length === 1, "the delete");
    expect(fixture.twitch.world.deletedMessages).toEqual([{ broadcaster_id: "3001", moderator_id: CHANNEL, message_id: "mod-1" }]);
  });

  test("a row without a Twitch message id deletes nothing", async () => {
    fixture = await startDockFixture();
    await fixture.dock.showChannelChat(CHANNEL);
    fixture.dock.handleChatMessage({ chatter_user_id: "2004", chatter_user_name: "x", message: { text: "no id" } });
    await fixture.dock.arrivalsDone();
    rowButton(fixture.list().lastElementChild!, "Delete message")!.click();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.twitch.requests("DELETE", "/moderation/chat")).toEqual([]);
  });
});

describe("timeout from a row", () => {
  const question = () => document.getElementById(DIALOG_ID);
  async function answer(fields: { duration?: string; reason?: string } | "cancel"): Promise<void> {
    await until(() => question() !== null, "the timeout question");
    if (fields === "cancel") return byId(DIALOG_CANCEL_ID).click();
    if (fields.duration) (byId(dialogFieldId("duration")) as HTMLSelectElement).value = fields.duration;
    if (fields.reason !== undefined) (byId(dialogFieldId("reason")) as HTMLInputElement).value = fields.reason;
    byId(DIALOG_CONFIRM_ID).click();
  }

  test.each([
    { title: "the offered ten minutes", fields: {}, body: { duration: 600, reason: "No reason provided" }, said: "10 minutes" },
    {
      title: "a minute with a reason",
      fields: { duration: "60", reason: " links again " },
      body: { duration: 60, reason: "links again" },
      said: "1 minute",
    },
    {
      title: "a week",
      fields: { duration: "604800", reason: "" },
      body: { duration: 604800, reason: "No reason provided" },
      said: "1 week",
    },
  ])("$title reaches Helix as the moderator's timeout and the dock says what happened", async ({ fields, body, said }) => {
    await connectedDock();
    const element = await shownRow("2004", "buy followers", "to-1");
    rowButton(element, "Timeout user")!.click();
    await answer(fields);
    await until(() => element.querySelector(".mirvak-chat-message-timed-out") !== null, "the timed-out mark");
    const [request] = fixture.twitch.requests("POST", "/moderation/bans");
    expect(Object.fromEntries(request!.query)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL });
    expect(request!.body).toEqual({ data: { user_id: "2004", ...body } });
    expect(byId("mirvak-chat-status").textContent).toBe(`Newbie_Nick timed out for ${said}.`);
    expect(element.querySelector(".mirvak-chat-message-timed-out")?.textContent).toBe(` [timed out ${said}]`);
    expect(rowButton(element, "Timeout user")!.disabled).toBe(false);
    expect(question()).toBeNull();
  });

  test("the question names the chatter, starts at the length and lets no stray key time anyone out", async () => {
    await connectedDock();
    const element = await shownRow("2004", "hm", "to-2");
    rowButton(element, "Timeout user")!.click();
    await until(() => question() !== null, "the timeout question");
    expect(byId(DIALOG_ID).querySelector("h2")?.textContent).toBe("Timeout Newbie_Nick");
    expect(document.activeElement?.id).toBe(dialogFieldId("duration"));
    const choices = [...(byId(dialogFieldId("duration")) as HTMLSelectElement).options].map((option) => option.textContent);
    expect(choices).toEqual(["1 minute", "10 minutes", "1 hour", "1 day", "1 week"]);
    await answer("cancel");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.twitch.requests("POST", "/moderation/bans")).toEqual([]);
    expect(element.querySelector(".mirvak-chat-message-timed-out")).toBeNull();
  });

  test("a refused timeout leaves the row as it was and says Twitch's reason", async () => {
    await connectedDock();
    const element = await shownRow("2004", "stays", "to-3");
    fixture.twitch.failNext({ method: "POST", path: "/helix/moderation/bans", status: 403, message: "You may not ban this user." });
    rowButton(element, "Timeout user")!.click();
    await answer({ duration: "3600" });
    await until(() => fixture.alerts.length === 1, "the alert");
    expect(fixture.alerts).toEqual(["Timeout failed: You may not ban this user."]);
    expect(element.querySelector(".mirvak-chat-message-timed-out")).toBeNull();
    expect(rowButton(element, "Timeout user")!.disabled).toBe(false);
  });
});

describe("held messages", () => {
  const wrap = () => byId("mirvak-held-queue-wrap");
  const items = () => [...byId("mirvak-held-queue-list").children] as HTMLElement[];
  const hold = (messageId: string, extra: Record<string, unknown> = {}) =>
    fixture.twitch.events.automodHold({ userId: "2004", text: "<b>held</b> text", messageId, ...extra });

  test("a hold shows an item with its reason; a repeated delivery adds no second item", async () => {
    await connectedDock();
    expect(wrap().classList.contains("hidden")).toBe(true);
    fixture.twitch.eventSub.sendNotification("automod.message.hold", hold("h1"));
    await until(() => items().length === 1, "the held item");
    fixture.twitch.eventSub.sendNotification("automod.message.hold", hold("h1"));
    await until(() => fixture.feed.length >= 1, "the feed");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(items()).toHaveLength(1);
    const [item] = items();
    expect(item!.dataset.messageId).toBe("h1");
    expect([...item!.children].map((line) => line.textContent)).toEqual([
      "Newbie_Nick: <b>held</b> text",
      "AutoMod: swearing",
      "APPROVEDENY",
    ]);
    expect(item!.querySelector("b")).toBeNull();
    expect(wrap().classList.contains("hidden")).toBe(false);
    expect(await listHeldMessages(CHANNEL)).toMatchObject([
      { message_id: "h1", automod_category: "swearing", automod_level: 4, status: "held" },
    ]);
    expect(fixture.feed.filter((message) => message.type === "automod_hold")).toHaveLength(1);
  });

  test("a hold caught by a blocked term shows 'AutoMod hold'", async () => {
    await connectedDock();
    const event = { ...hold("bt1"), reason: "blocked_term", automod: null, blocked_term: { terms_found: [] } };
    fixture.twitch.eventSub.sendNotification("automod.message.hold", event);
    await until(() => items().length === 1, "the held item");
    expect(items()[0]!.querySelector(".mirvak-held-item-reason")?.textContent).toBe("AutoMod hold");
  });

  test.each([
    { title: "APPROVE", button: "APPROVE", action: "ALLOW", status: "approved" },
    { title: "DENY", button: "DENY", action: "DENY", status: "denied" },
  ])("$title tells Twitch as the signed-in moderator, stores the status and hides the emptied list", async ({ button, action, status }) => {
    await connectedDock();
    fixture.twitch.eventSub.sendNotification("automod.message.hold", hold("h2"));
    await until(() => items().length === 1, "the held item");
    [...items()[0]!.querySelectorAll("button")].find((candidate) => candidate.textContent === button)!.click();
    await until(() => items().length === 0, "the item removed");
    expect(fixture.twitch.requests("POST", "/moderation/automod/message").map((request) => request.body)).toEqual([
      { user_id: CHANNEL, msg_id: "h2", action },
    ]);
    expect(wrap().classList.contains("hidden")).toBe(true);
    const stored = fixture.host.inspect().prepare("SELECT status, resolved_at FROM chat_automod_queue WHERE message_id = 'h2'").get() as {
      status: string;
      resolved_at: string;
    };
    expect(stored.status).toBe(status);
    expect(stored.resolved_at).toBeTruthy();
  });

  test("a refused decision keeps the item and says why", async () => {
    await connectedDock();
    fixture.twitch.eventSub.sendNotification("automod.message.hold", hold("h3"));
    await until(() => items().length === 1, "the held item");
    fixture.twitch.world.heldMessages.length = 0; // Twitch no longer knows it: 404
    const approve = items()[0]!.querySelector("button")!;
    approve.click();
    await until(() => fixture.alerts.length === 1, "the alert");
    expect(fixture.alerts).toEqual(["Approve failed: The message specified in the msg_id field was not found"]);
    expect(items()).toHaveLength(1);
    expect(approve.disabled).toBe(false);
  });

  test.each([
    { title: "'Held' in any letter case changes nothing", status: "Held", remains: true, stored: "held" },
    { title: "'Expired' is stored lower-cased and removes the item", status: "Expired", remains: false, stored: "expired" },
    { title: "'approved' from another moderator removes the item", status: "approved", remains: false, stored: "approved" },
  ])("an update: $title", async ({ status, remains, stored }) => {
    await connectedDock();
    fixture.twitch.eventSub.sendNotification("automod.message.hold", hold("h4"));
    await until(() => items().length === 1, "the held item");
    const update = { ...fixture.twitch.events.automodUpdate({ userId: "2004", text: "x", messageId: "h4" }), status };
    fixture.twitch.eventSub.sendNotification("automod.message.update", update);
    if (!remains) await until(() => items().length === 0, "the item removed");
    else await new Promise((resolve) => setTimeout(resolve, 100));
    expect(items()).toHaveLength(remains ? 1 : 0);
    const row = fixture.host.inspect().prepare("SELECT status FROM chat_automod_queue WHERE message_id = 'h4'").get() as { status: string };
    expect(row.status).toBe(stored);
    expect(fixture.feed.some((message) => message.type === "automod_resolved")).toBe(!remains);
  });

  test("loadHeldMessages replaces the list with the channel's pending holds, oldest first", async () => {
    await connectedDock();
    for (const id of ["p1", "p2", "p3"]) fixture.twitch.eventSub.sendNotification("automod.message.hold", hold(id));
    await until(() => items().length === 3, "three held items");
    fixture.host.inspect().prepare("UPDATE chat_automod_queue SET status = 'denied' WHERE message_id = 'p2'").run();
    await fixture.dock.loadHeldMessages("elsewhere");
    expect(items()).toHaveLength(0);
    expect(wrap().classList.contains("hidden")).toBe(true);
    await fixture.dock.loadHeldMessages(CHANNEL);
    expect(items().map((item) => item.dataset.messageId)).toEqual(["p1", "p3"]);
  });
});

describe("risk hints", () => {
  const DAY = 86_400_000;
  const daysAgo = (days: number) => new Date(Date.now() - days * DAY).toISOString();
  const hintOf = (element: Element) => element.querySelector(".mirvak-chat-message-risk")?.textContent ?? "";

  // Every chatter here has something to flag, so each message ends in a hint: waiting for it
  // proves the computation ran, and the exact text then shows which pieces are absent.
  async function hintFor(chatterId: string, text: string, messageId: string): Promise<string> {
    const element = await shownRow(chatterId, text, messageId);
    await until(() => hintOf(element) !== "", `the hint of ${messageId}`);
    return hintOf(element);
  }

  test.each([
    { title: "an account 3.9 days old", account: 3.9, follow: null, hint: "new acct 3d" },
    { title: "an account made in the future", account: -2, follow: null, hint: "new acct 0d" },
    { title: "an account 15 days old that followed today", account: 15, follow: 0.2, hint: "new follow 0d" },
    { title: "a young account with a follow 8 days old", account: 5, follow: 8, hint: "new acct 5d" },
    { title: "a young account, a new follow", account: 2.5, follow: 0.5, hint: "new acct 2d | new follow 0d" },
  ])("$title: '$hint'", async ({ account, follow, hint }) => {
    await connectedDock({}, (twitch) => {
      twitch.addUser({ id: "5001", login: "fresh_fred", created_at: daysAgo(account) });
      if (follow !== null) twitch.world.followers[CHANNEL] = [{ user_id: "5001", followed_at: daysAgo(follow) }];
    });
    expect(await hintFor("5001", "hello", "r1")).toBe(hint);
    const [stored] = fixture.storedRows();
    expect(stored?.risk_hint).toBe(hint);
    expect(fixture.feed).toContainEqual({ type: "risk_hint", rowId: stored?.id, riskHint: hint });
  });

  test("a chatter with nothing to flag gets no hint, once both lookups are done", async () => {
    await connectedDock({}, (twitch) => {
      twitch.addUser({ id: "5005", login: "regular", created_at: daysAgo(400) });
      twitch.world.followers[CHANNEL] = [{ user_id: "5005", followed_at: daysAgo(30) }];
    });
    const row = await saveChatMessage(CHANNEL, { message_id: "q1", chatter_id: "5005", text: "hello" });
    const delivered: string[] = [];
    const { clientId, accessToken } = fixture.credentials;
    await computeRiskHint({ clientId, accessToken, channelId: CHANNEL }, row, (hint) => void delivered.push(hint));
    expect(fixture.twitch.requests("GET", "/users").map((request) => request.query.get("id"))).toEqual(["5005"]);
    expect(fixture.twitch.requests("GET", "/channels/followers").map((request) => request.query.get("user_id"))).toEqual(["5005"]);
    expect(delivered).toEqual([]);
    expect(fixture.storedRows()[0]?.risk_hint).toBe("");
  });

  test("repeats and prior moderation add up; the lookups are cached per chatter", async () => {
    await connectedDock({}, (twitch) => {
      twitch.addUser({ id: "5002", login: "spammy", created_at: daysAgo(2.2) });
      twitch.world.followers[CHANNEL] = [{ user_id: "5002", followed_at: daysAgo(0.1) }];
    });
    for (const [id, text] of [
      ["s1", "BUY followers!!"],
      ["s2", "buy followers"],
    ] as const)
      await hintFor("5002", text, id);
    // Four earlier messages moderated: two deleted, two warned.
    for (const id of ["o1", "o2", "o3", "o4"]) await hintFor("5002", `older ${id}`, id);
    fixture.host.inspect().prepare("UPDATE chat_messages SET status_note = 'chat_message_deleted' WHERE message_id IN ('o1','o2')").run();
    fixture.host.inspect().prepare("UPDATE chat_messages SET warned_at = CURRENT_TIMESTAMP WHERE message_id IN ('o3','o4')").run();
    expect(await hintFor("5002", "Buy, followers.", "s3")).toBe("new acct 2d | new follow 0d | prior mod 4 | repeat x3");
    expect(fixture.twitch.requests("GET", "/users")).toHaveLength(1);
    expect(fixture.twitch.requests("GET", "/channels/followers")).toHaveLength(1);
  });

  test("a follow date learnt in one channel is never shown in another", async () => {
    await connectedDock({}, (twitch) => {
      twitch.world.moderators["3001"] = [CHANNEL];
      twitch.addUser({ id: "5007", login: "hopper", created_at: daysAgo(2.5) });
      twitch.world.followers[CHANNEL] = [{ user_id: "5007", followed_at: daysAgo(0.3) }];
    });
    expect(await hintFor("5007", "hi here", "a1")).toBe("new acct 2d | new follow 0d");

    // The dock moves to a channel the user moderates; its chat arrives as the session delivers it.
    const inChannel = async (channel: string, messageId: string) => {
      await fixture.dock.showChannelChat(channel);
      const event = fixture.twitch.events.chatMessage({ broadcasterId: channel, chatterId: "5007", text: messageId, messageId });
      fixture.dock.handleChatMessage(event);
      await fixture.dock.arrivalsDone();
      const element = fixture.list().lastElementChild!;
      await until(() => hintOf(element) !== "", `the hint of ${messageId}`);
      return hintOf(element);
    };
    expect(await inChannel("3001", "b1")).toBe("new acct 2d");
    expect(await inChannel(CHANNEL, "a2")).toBe("new acct 2d | new follow 0d");
    // Each channel was asked once; the account, the same everywhere, once in all.
    const follows = fixture.twitch.requests("GET", "/channels/followers").map((request) => request.query.get("broadcaster_id"));
    expect(follows).toEqual([CHANNEL, "3001"]);
    expect(fixture.twitch.requests("GET", "/users")).toHaveLength(1);
  });

  test("a new chatter's burst of messages asks Twitch about the chatter once", async () => {
    await connectedDock({}, (twitch) => {
      twitch.addUser({ id: "5004", login: "eager", created_at: daysAgo(1) });
    });
    for (let n = 1; n <= 5; n++) {
      fixture.twitch.eventSub.sendNotification(
        "channel.chat.message",
        fixture.twitch.events.chatMessage({ chatterId: "5004", text: `hi ${n}`, messageId: `e${n}` }),
      );
    }
    await until(() => fixture.storedRows().filter((row) => row.risk_hint).length === 5, "five hints");
    expect(fixture.storedRows().map((row) => row.risk_hint)).toEqual(Array(5).fill("new acct 1d"));
    expect(fixture.twitch.requests("GET", "/users")).toHaveLength(1);
    expect(fixture.twitch.requests("GET", "/channels/followers")).toHaveLength(1);
  });

  test("a burst costs the database a few calls per batch, not a few per message, and every row gets its hint", async () => {
    await connectedDock({}, (twitch) => {
      for (const id of ["5101", "5102", "5103"]) twitch.addUser({ id, login: `burst_${id}`, created_at: daysAgo(1) });
    });
    const total = 300;
    const before = fixture.host.calls.length;
    for (let n = 1; n <= total; n++) {
      fixture.twitch.eventSub.sendNotification(
        "channel.chat.message",
        fixture.twitch.events.chatMessage({ chatterId: `510${1 + (n % 3)}`, text: `message ${n}`, messageId: `burst-${n}` }),
      );
    }
    const hints = () => fixture.feed.flatMap((message) => (message.type === "risk_hint" ? [message.riskHint] : []));
    await until(() => hints().length === total, "every hint", 15_000);
    await fixture.dock.riskHintsDone();
    expect(new Set(hints())).toEqual(new Set(["new acct 1d"]));
    // The store keeps the newest 200, each with its hint.
    expect(fixture.storedRows().filter((row) => row.risk_hint === "new acct 1d")).toHaveLength(200);
    const sqlCalls = fixture.host.calls.slice(before).filter((call) => call.cmd.startsWith("sql.")).length;
    // Per batch a save, two counts and one write; per chatter and channel a few cache reads and writes.
    expect(sqlCalls).toBeLessThan(total / 2);
    expect(fixture.twitch.requests("GET", "/users")).toHaveLength(3);
  }, 20_000);

  test("punctuation alone is never a repeat, and a message without an author id looks nothing up", async () => {
    await connectedDock({}, (twitch) => {
      twitch.addUser({ id: "5003", login: "dots", created_at: daysAgo(6) });
      twitch.addUser({ id: "5006", login: "later", created_at: daysAgo(3) });
    });
    for (const id of ["d1", "d2", "d3"]) expect(await hintFor("5003", "?!?", id)).toBe("new acct 6d");
    fixture.dock.handleChatMessage({ message_id: "anon", chatter_user_name: "ghost", message: { text: "hi" } });
    await fixture.dock.arrivalsDone();
    const anonymous = fixture.list().lastElementChild!;
    // A message right behind it is looked up and gets its hint; the anonymous one started first.
    expect(await hintFor("5006", "hi", "d4")).toBe("new acct 3d");
    expect(fixture.twitch.requests("GET", "/users").map((request) => request.query.get("id"))).toEqual(["5003", "5006"]);
    expect(hintOf(anonymous)).toBe("");
    expect(fixture.storedRows().find((row) => row.message_id === "anon")?.risk_hint).toBe("");
  });
});
