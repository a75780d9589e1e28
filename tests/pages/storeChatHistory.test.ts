import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installHost } from "../../pages/shell/bridge";
import { setClockForTests } from "../../pages/shell/clock";
import {
  clearChatHistory,
  countPriorModeration,
  countRecentRepeats,
  getFollowCacheEntry,
  getRiskCacheEntry,
  listHeldMessages,
  loadChatHistory,
  markChatMessageDeleted,
  markChatMessageDeletedByMessageId,
  markChatMessageWarned,
  putFollowCacheEntry,
  putRiskCacheEntry,
  createChatMessageSaver,
  saveChatMessage,
  saveChatMessages,
  setChatMessageRiskHint,
  setHeldMessageStatus,
  upsertHeldMessage,
} from "../../pages/store/chatHistoryStore";
import { createFakeClock } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

const NOW = 1_700_000_000_000;
let host: SqliteHost;

beforeEach(() => {
  installHost(null);
  setClockForTests(createFakeClock(NOW).clock);
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  setClockForTests(null);
  closeTestStore();
});

async function openStore(): Promise<void> {
  host = (await openTestStore("open"))!;
}

// Counted in SQL: reading back through loadChatHistory (whose limit is the kept count) would
// hide a trim that keeps too many.
function storedTextsOf(channel: string): string[] {
  return host
    .inspect()
    .prepare("SELECT text FROM chat_messages WHERE broadcaster_id = ? ORDER BY id")
    .all(channel)
    .map((row) => (row as { text: string }).text);
}

async function saveNumbered(channel: string, count: number, chatterId = "c1"): Promise<void> {
  for (let n = 1; n <= count; n++)
    await saveChatMessage(channel, { message_id: `${channel}-m${n}`, chatter_id: chatterId, text: `message ${n}` });
}

describe("chat messages", () => {
  test("a saved row carries its defaults and the id the database gave it", async () => {
    await openStore();
    const row = await saveChatMessage("b1", {
      message_id: "m1",
      chatter_id: "c1",
      chatter_name: "Alice",
      text: "hi",
      is_vip: true,
      is_sub: 0,
    });
    const stored = host.inspect().prepare("SELECT * FROM chat_messages").get();
    expect(row).toEqual({
      id: stored?.id,
      broadcaster_id: "b1",
      message_id: "m1",
      chatter_id: "c1",
      chatter_name: "Alice",
      text: "hi",
      fragments: "[]",
      color: "",
      is_sub: 0,
      is_vip: 1,
      is_broadcaster: 0,
      is_moderator: 0,
      status_note: "",
      risk_hint: "",
    });
    expect(stored).toMatchObject({ ...row, warned_at: null, warn_reason: null });
    expect(String(stored?.created_at)).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  test("saving the 201st message of a channel drops that channel's oldest row only", async () => {
    await openStore();
    await saveNumbered("b1", 200);
    await saveNumbered("b2", 3);
    expect(storedTextsOf("b1")).toHaveLength(200);
    await saveChatMessage("b1", { chatter_id: "c1", text: "message 201" });
    const b1 = storedTextsOf("b1");
    expect(b1).toHaveLength(200);
    expect([b1[0], b1[199]]).toEqual(["message 2", "message 201"]);
    expect(storedTextsOf("b2")).toEqual(["message 1", "message 2", "message 3"]);
  });

  test("one message is saved, trim included, in one round trip to the host", async () => {
    await openStore();
    const before = host.calls.length;
    await saveChatMessage("b1", { chatter_id: "c1", text: "hi" });
    expect(host.calls.slice(before).map((call) => call.cmd)).toEqual(["sql.batch"]);
  });

  test("a list of messages is one transaction: in order, trimmed per channel, ids as stored", async () => {
    await openStore();
    await saveNumbered("b1", 150);
    const before = host.calls.length;
    const list = Array.from({ length: 120 }, (_, i) => ({
      channel: i % 4 === 0 ? "b2" : "b1",
      fields: { chatter_id: "c1", text: `burst ${i}` },
    }));
    const rows = await saveChatMessages(list);
    expect(host.calls.slice(before).map((call) => call.cmd)).toEqual(["sql.batch"]);
    expect(rows.map((row) => row.text)).toEqual(list.map((message) => message.fields.text));
    const ids = rows.map((row) => row.id);
    expect(ids).toEqual([...ids].sort((a, b) => a - b));
    expect(host.inspect().prepare("SELECT id FROM chat_messages WHERE text = 'burst 119'").get()).toEqual({ id: ids[119] });
    const b1 = storedTextsOf("b1");
    expect(b1).toHaveLength(200);
    expect(b1.at(-1)).toBe("burst 119");
    expect(b1[0]).toBe("message 41");
    expect(storedTextsOf("b2")).toHaveLength(30);
  });

  test("a list that fails part-way saves none of it", async () => {
    await openStore();
    await saveNumbered("b1", 2);
    // A trigger that refuses one text stands in for a write failing inside the transaction.
    host
      .inspect()
      .exec("CREATE TRIGGER refuse BEFORE INSERT ON chat_messages WHEN NEW.text = 'poison' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const list = ["fine", "poison", "also fine"].map((text) => ({ channel: "b1", fields: { chatter_id: "c1", text } }));
    await expect(saveChatMessages(list)).rejects.toThrow("refused");
    expect(storedTextsOf("b1")).toEqual(["message 1", "message 2"]);
  });

  test("history comes back newest rows first chosen, in arrival order", async () => {
    await openStore();
    await saveNumbered("b1", 120);
    const rows = await loadChatHistory("b1", 50);
    expect(rows.map((row) => row.text)).toEqual(Array.from({ length: 50 }, (_, i) => `message ${71 + i}`));
    expect(await loadChatHistory("b1", 0)).toEqual([]);
    await clearChatHistory("b1");
    expect(await loadChatHistory("b1")).toEqual([]);
  });

  test("marks change only the addressed row, and an empty Twitch message id marks nothing", async () => {
    await openStore();
    const first = await saveChatMessage("b1", { message_id: "m1", chatter_id: "c1", text: "one" });
    const second = await saveChatMessage("b1", { chatter_id: "c1", text: "no twitch id" });
    const third = await saveChatMessage("b1", { chatter_id: "c1", text: "no twitch id either" });
    await markChatMessageWarned(first.id, "spam");
    await setChatMessageRiskHint(second.id, "new account");
    await markChatMessageDeletedByMessageId("b1", "");
    await markChatMessageDeletedByMessageId("b2", "m1");
    await markChatMessageDeleted(third.id);
    await markChatMessageDeleted(99_999);

    const rows = await loadChatHistory("b1");
    expect(rows.map(({ status_note, warn_reason, risk_hint }) => ({ status_note, warn_reason, risk_hint }))).toEqual([
      { status_note: "", warn_reason: "spam", risk_hint: "" },
      { status_note: "", warn_reason: null, risk_hint: "new account" },
      { status_note: "chat_message_deleted", warn_reason: null, risk_hint: "" },
    ]);
    expect(rows[0]!.warned_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  test("prior moderation counts each warned or deleted row of the chatter in the channel once", async () => {
    await openStore();
    const warned = await saveChatMessage("b1", { message_id: "m1", chatter_id: "c1", text: "a" });
    await saveChatMessage("b1", { message_id: "m2", chatter_id: "c1", text: "b" });
    const both = await saveChatMessage("b1", { message_id: "m3", chatter_id: "c1", text: "c" });
    await saveChatMessage("b1", { message_id: "m4", chatter_id: "c1", text: "clean" });
    const elsewhere = await saveChatMessage("b2", { message_id: "m5", chatter_id: "c1", text: "other channel" });
    await markChatMessageWarned(warned.id, "spam");
    await markChatMessageDeletedByMessageId("b1", "m2");
    await markChatMessageWarned(both.id, "rude");
    await markChatMessageDeleted(both.id);
    await markChatMessageWarned(elsewhere.id, "spam");

    expect(await countPriorModeration("b1", "c1")).toBe(3);
    expect(await countPriorModeration("b1", "")).toBe(0);
  });

  test("recent repeats compare normalised texts inside the window", async () => {
    await openStore();
    await saveChatMessage("b1", { chatter_id: "c1", text: "Hello!!" });
    await saveChatMessage("b1", { chatter_id: "c1", text: "hello" });
    await saveChatMessage("b1", { chatter_id: "c1", text: "hello world" });
    await saveChatMessage("b1", { chatter_id: "c2", text: "hello" });
    await saveChatMessage("b2", { chatter_id: "c1", text: "hello" });
    const old = await saveChatMessage("b1", { chatter_id: "c1", text: "HELLO" });
    host.inspect().prepare("UPDATE chat_messages SET created_at = datetime('now', '-9 minutes') WHERE id = ?").run(old.id);

    expect(await countRecentRepeats("b1", "c1", "hello")).toBe(2);
    expect(await countRecentRepeats("b1", "c1", "hello", 10)).toBe(3);
    expect(await countRecentRepeats("b1", "", "hello")).toBe(0);
    expect(await countRecentRepeats("b1", "c1", "")).toBe(0);
  });

  test("database errors reach the caller unchanged", async () => {
    await openStore();
    host.inspect().exec("DROP TABLE chat_messages");
    await expect(saveChatMessage("b1", { text: "hi" })).rejects.toThrow("no such table: chat_messages");
    await expect(loadChatHistory("b1")).rejects.toThrow("no such table: chat_messages");
  });
});

describe("the chat message saver", () => {
  test("a burst is written in a few batches, in arrival order, none lost, each caller given its row", async () => {
    await openStore();
    const save = createChatMessageSaver();
    const before = host.calls.length;
    const saved: Array<Promise<{ id: number; text: string }>> = [];
    // Arriving over several turns, as chat events do.
    for (let turn = 0; turn < 5; turn++) {
      for (let n = 0; n < 100; n++) saved.push(save("b1", { chatter_id: "c1", text: `m${turn * 100 + n}` }));
      await Promise.resolve();
    }
    const rows = await Promise.all(saved);
    expect(rows.map((row) => row.text)).toEqual(Array.from({ length: 500 }, (_, i) => `m${i}`));
    const batches = host.calls.slice(before).filter((call) => call.cmd === "sql.batch").length;
    expect(batches).toBeGreaterThan(0);
    expect(batches).toBeLessThanOrEqual(5);
    expect(host.calls.slice(before).every((call) => call.cmd === "sql.batch")).toBe(true);
    const stored = storedTextsOf("b1");
    expect(stored).toHaveLength(200);
    expect([stored[0], stored[199]]).toEqual(["m300", "m499"]);
    const ids = rows.map((row) => row.id);
    expect(new Set(ids).size).toBe(500);
  });

  test("a failed batch fails its own callers only; later messages are still saved", async () => {
    let calls = 0;
    const save = createChatMessageSaver(async (messages) => {
      calls++;
      if (calls === 1) throw new Error("database is locked");
      return messages.map((message, index) => ({ ...message.fields, id: index + 1 }) as never);
    });
    const first = save("b1", { text: "lost" });
    await expect(first).rejects.toThrow("database is locked");
    const later = [save("b1", { text: "a" }), save("b1", { text: "b" })];
    expect((await Promise.all(later)).map((row) => (row as { text: string }).text)).toEqual(["a", "b"]);
    expect(calls).toBe(2);
  });
});

describe("risk cache", () => {
  test("the account date is kept per chatter and the follow date per channel and chatter", async () => {
    await openStore();
    expect(await getRiskCacheEntry("c1")).toBeNull();
    await putRiskCacheEntry("c1", null);
    await putRiskCacheEntry("c1", "2020-05-01T10:00:00Z");
    await putRiskCacheEntry("", "2021-01-01T00:00:00Z");
    expect(await getRiskCacheEntry("c1")).toEqual({
      chatter_id: "c1",
      account_created_at: "2020-05-01T10:00:00Z",
      checked_at: expect.stringMatching(/^\d{4}-/),
    });
    expect(host.inspect().prepare("SELECT COUNT(*) AS n FROM chat_risk_cache").get()?.n).toBe(1);

    await putFollowCacheEntry("b1", "c1", "2024-02-03T04:05:06Z");
    await putFollowCacheEntry("b2", "c1", null);
    await putFollowCacheEntry("b1", "c1", "2024-03-01T00:00:00Z");
    await putFollowCacheEntry("", "c1", "2021-01-01T00:00:00Z");
    expect(await getFollowCacheEntry("b1", "c1")).toEqual({
      broadcaster_id: "b1",
      chatter_id: "c1",
      followed_at: "2024-03-01T00:00:00Z",
      checked_at: expect.stringMatching(/^\d{4}-/),
    });
    expect(await getFollowCacheEntry("b2", "c1")).toMatchObject({ followed_at: null });
    expect(await getFollowCacheEntry("b3", "c1")).toBeNull();
    expect(host.inspect().prepare("SELECT COUNT(*) AS n FROM chat_follow_cache").get()?.n).toBe(2);
  });
});

describe("held messages", () => {
  test("a message held again after being denied is held anew with its first text", async () => {
    await openStore();
    const first = await upsertHeldMessage("b1", {
      message_id: "h1",
      chatter_id: "c1",
      chatter_name: "Alice",
      text: "first text",
      hold_reason: "automod",
      automod_category: "swearing",
      automod_level: 2,
    });
    expect(first).toMatchObject({ status: "held", resolved_at: null, fragments: "[]", automod_level: 2 });
    await upsertHeldMessage("b1", { message_id: "h2", text: "other" });
    await upsertHeldMessage("b2", { message_id: "h1", text: "same id, other channel" });

    await setHeldMessageStatus("b1", "h1", "denied");
    expect((await listHeldMessages("b1")).map((held) => held.message_id)).toEqual(["h2"]);
    const denied = host
      .inspect()
      .prepare("SELECT status, resolved_at FROM chat_automod_queue WHERE broadcaster_id = 'b1' AND message_id = 'h1'")
      .get();
    expect(denied?.status).toBe("denied");
    expect(denied?.resolved_at).toMatch(/^\d{4}-/);

    const again = await upsertHeldMessage("b1", { message_id: "h1", text: "second text", automod_level: 4 });
    expect(again).toEqual({ ...first, status: "held", resolved_at: null });
    expect((await listHeldMessages("b1")).map((held) => held.message_id)).toEqual(["h1", "h2"]);
    expect(await listHeldMessages("b2")).toHaveLength(1);
  });
});

test("without a database nothing is kept and every read answers empty", async () => {
  await openTestStore("fallback");
  const row = await saveChatMessage("b1", { message_id: "m1", chatter_id: "c1", text: "hello" });
  expect(row).toMatchObject({ id: NOW, broadcaster_id: "b1", text: "hello", fragments: "[]" });
  await markChatMessageWarned(row.id, "spam");
  await markChatMessageDeleted(row.id);
  await markChatMessageDeletedByMessageId("b1", "m1");
  await setChatMessageRiskHint(row.id, "hint");
  await clearChatHistory("b1");
  await putRiskCacheEntry("c1", null);
  await putFollowCacheEntry("b1", "c1", null);
  await setHeldMessageStatus("b1", "h1", "approved");

  expect(await loadChatHistory("b1")).toEqual([]);
  expect(await countPriorModeration("b1", "c1")).toBe(0);
  expect(await countRecentRepeats("b1", "c1", "hello")).toBe(0);
  expect(await getRiskCacheEntry("c1")).toBeNull();
  expect(await getFollowCacheEntry("b1", "c1")).toBeNull();
  expect(await upsertHeldMessage("b1", { message_id: "h1" })).toBeNull();
  expect(await listHeldMessages("b1")).toEqual([]);
  expect(Object.keys(localStorage).sort()).toEqual(["mirvak_db_queue", "mirvak_db_settings"]);
});
