// The chat history store: each channel's last 200 chat messages with what moderators did to
// them, the AutoMod-held messages with their resolution, and per chatter the account and
// follow dates the risk hints need. Without the database nothing is kept: writes do nothing,
// reads answer empty and counts answer 0.

import { getClock } from "../shell/clock";
import type { SqlStatement, SqlValue } from "../shell/sql";
import { localDatabase } from "./localDatabase";

export const CHAT_MESSAGE_DELETED = "chat_message_deleted";
// The rows each channel keeps, newest first.
export const CHAT_HISTORY_KEPT = 200;
const DEFAULT_HISTORY_LIMIT = CHAT_HISTORY_KEPT;
const DEFAULT_REPEAT_WINDOW_MINUTES = 8;

export interface ChatMessageRow {
  id: number;
  broadcaster_id: string;
  message_id: string;
  chatter_id: string;
  chatter_name: string;
  text: string;
  fragments: string;
  color: string;
  is_sub: 0 | 1;
  is_vip: 0 | 1;
  is_broadcaster: 0 | 1;
  is_moderator: 0 | 1;
  status_note: string;
  warned_at?: string | null;
  warn_reason?: string | null;
  risk_hint: string;
  created_at?: string;
}

export type ChatMessageFields = Partial<
  Omit<ChatMessageRow, "id" | "broadcaster_id" | "fragments" | "is_sub" | "is_vip" | "is_broadcaster" | "is_moderator">
> & {
  fragments?: unknown;
  is_sub?: unknown;
  is_vip?: unknown;
  is_broadcaster?: unknown;
  is_moderator?: unknown;
};

export interface HeldMessage {
  id: number;
  broadcaster_id: string;
  message_id: string;
  chatter_id: string;
  chatter_name: string;
  text: string;
  fragments: string;
  hold_reason: string;
  automod_category: string;
  automod_level: number | null;
  status: string;
  created_at: string;
  resolved_at: string | null;
}

export interface HeldMessageFields {
  message_id?: string;
  chatter_id?: string;
  chatter_name?: string;
  text?: string;
  fragments?: unknown;
  hold_reason?: string;
  automod_category?: string;
  automod_level?: number | string | null;
}

// The account part of a chatter's risk lookups: the same for every channel.
export interface RiskCacheEntry {
  chatter_id: string;
  account_created_at: string | null;
  checked_at: string;
}

// The follow part: whether and since when the chatter follows one channel.
export interface FollowCacheEntry {
  broadcaster_id: string;
  chatter_id: string;
  followed_at: string | null;
  checked_at: string;
}

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

// Fragments arrive either as Twitch's list or already as its JSON text.
function fragmentsText(value: unknown): string {
  if (value === null || value === undefined || value === "") return "[]";
  return typeof value === "string" ? value : JSON.stringify(value);
}

function badge(value: unknown): 0 | 1 {
  return value ? 1 : 0;
}

// Lower case, then only a to z and 0 to 9: "Hello!!" and "hello" are the same message.
export function normalizeChatText(value: string): string {
  return value.toLowerCase().replace(/[^a-z0-9]/g, "");
}

export interface ChatMessageToSave {
  channel: string;
  fields: ChatMessageFields;
}

function rowToSave({ channel, fields }: ChatMessageToSave): Omit<ChatMessageRow, "id"> {
  return {
    broadcaster_id: channel,
    message_id: text(fields.message_id),
    chatter_id: text(fields.chatter_id),
    chatter_name: text(fields.chatter_name),
    text: text(fields.text),
    fragments: fragmentsText(fields.fragments),
    color: text(fields.color),
    is_sub: badge(fields.is_sub),
    is_vip: badge(fields.is_vip),
    is_broadcaster: badge(fields.is_broadcaster),
    is_moderator: badge(fields.is_moderator),
    status_note: text(fields.status_note),
    risk_hint: text(fields.risk_hint),
  };
}

function insertStatement(row: Omit<ChatMessageRow, "id">): SqlStatement {
  return {
    query: `INSERT INTO chat_messages (broadcaster_id, message_id, chatter_id, chatter_name, text, fragments, color,
      is_sub, is_vip, is_broadcaster, is_moderator, status_note, risk_hint, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)`,
    values: [
      row.broadcaster_id,
      row.message_id,
      row.chatter_id,
      row.chatter_name,
      row.text,
      row.fragments,
      row.color,
      row.is_sub,
      row.is_vip,
      row.is_broadcaster,
      row.is_moderator,
      row.status_note,
      row.risk_hint,
    ],
  };
}

// Keeps the channel's newest rows; the index on (broadcaster_id, id) keeps this cheap.
function trimStatement(channel: string): SqlStatement {
  return {
    query: `DELETE FROM chat_messages WHERE broadcaster_id = ? AND id NOT IN
      (SELECT id FROM chat_messages WHERE broadcaster_id = ? ORDER BY id DESC LIMIT ${CHAT_HISTORY_KEPT})`,
    values: [channel, channel],
  };
}

// Saves the messages in order, in one transaction and one round trip to the host: every insert,
// then one trim per channel touched (trimming once after all inserts keeps exactly the rows
// trimming after each would). All or nothing: a failure saves none of them.
export async function saveChatMessages(messages: readonly ChatMessageToSave[]): Promise<ChatMessageRow[]> {
  const rows = messages.map(rowToSave);
  const db = localDatabase();
  if (!db) return rows.map((row) => ({ ...row, id: getClock().now() }));
  if (rows.length === 0) return [];

  const channels = [...new Set(rows.map((row) => row.broadcaster_id))];
  const results = await db.batch([...rows.map(insertStatement), ...channels.map(trimStatement)]);
  return rows.map((row, index) => ({ ...row, id: Number(results[index]?.lastInsertId) }));
}

export async function saveChatMessage(channel: string, fields: ChatMessageFields): Promise<ChatMessageRow> {
  const [row] = await saveChatMessages([{ channel, fields }]);
  if (!row) throw new Error("The chat message was not saved.");
  return row;
}

// Chat arrives one message per event, sometimes hundreds a second. The saver writes the first
// message at once and gathers every message that arrives while a write is under way into the
// next batch, so a burst costs a few round trips instead of one each, in arrival order, and
// none is dropped. Each caller still learns its own row (or the batch's failure).
export type ChatMessageSaver = (channel: string, fields: ChatMessageFields) => Promise<ChatMessageRow>;

export function createChatMessageSaver(
  save: (messages: ChatMessageToSave[]) => Promise<ChatMessageRow[]> = saveChatMessages,
): ChatMessageSaver {
  interface Waiting {
    message: ChatMessageToSave;
    resolve: (row: ChatMessageRow) => void;
    reject: (error: unknown) => void;
  }
  let waiting: Waiting[] = [];
  let writing = false;

  async function writeAll(): Promise<void> {
    while (waiting.length > 0) {
      const group = waiting;
      waiting = [];
      try {
        const rows = await save(group.map((entry) => entry.message));
        group.forEach((entry, index) => {
          const row = rows[index];
          if (row) entry.resolve(row);
          else entry.reject(new Error("The chat message was not saved."));
        });
      } catch (error) {
        for (const entry of group) entry.reject(error);
      }
    }
    writing = false;
  }

  return (channel, fields) =>
    new Promise<ChatMessageRow>((resolve, reject) => {
      waiting.push({ message: { channel, fields }, resolve, reject });
      if (writing) return;
      writing = true;
      // Messages handed over in the same turn join the first batch.
      queueMicrotask(() => void writeAll());
    });
}

// The channel's newest rows, returned in the order they arrived.
export async function loadChatHistory(channel: string, limit = DEFAULT_HISTORY_LIMIT): Promise<ChatMessageRow[]> {
  const db = localDatabase();
  const wanted = Number.isNaN(limit) ? DEFAULT_HISTORY_LIMIT : Math.floor(limit);
  if (!db || !(wanted > 0)) return [];
  return db.select<ChatMessageRow>(
    "SELECT * FROM (SELECT * FROM chat_messages WHERE broadcaster_id = ? ORDER BY id DESC LIMIT ?) sub ORDER BY id ASC",
    [channel, wanted],
  );
}

// One chatter's newest messages in the channel, newest first (the user card's recent messages).
export async function loadChatterMessages(channel: string, chatterId: string, limit = 20): Promise<ChatMessageRow[]> {
  const db = localDatabase();
  if (!db || !channel || !chatterId) return [];
  return db.select<ChatMessageRow>("SELECT * FROM chat_messages WHERE broadcaster_id = ? AND chatter_id = ? ORDER BY id DESC LIMIT ?", [
    channel,
    chatterId,
    Math.max(0, Math.floor(limit)),
  ]);
}

export async function clearChatHistory(channel: string): Promise<void> {
  await localDatabase()?.execute("DELETE FROM chat_messages WHERE broadcaster_id = ?", [channel]);
}

export async function markChatMessageDeleted(rowId: number): Promise<void> {
  await localDatabase()?.execute("UPDATE chat_messages SET status_note = ? WHERE id = ?", [CHAT_MESSAGE_DELETED, rowId]);
}

export async function markChatMessageDeletedByMessageId(channel: string, messageId: string): Promise<void> {
  // Rows stored without a Twitch message ID all share the empty one; an empty ID must not
  // mark every one of them deleted.
  if (!messageId) return;
  await localDatabase()?.execute("UPDATE chat_messages SET status_note = ? WHERE broadcaster_id = ? AND message_id = ?", [
    CHAT_MESSAGE_DELETED,
    channel,
    messageId,
  ]);
}

export async function markChatMessageWarned(rowId: number, reason: string): Promise<void> {
  await localDatabase()?.execute("UPDATE chat_messages SET warned_at = CURRENT_TIMESTAMP, warn_reason = ? WHERE id = ?", [
    text(reason),
    rowId,
  ]);
}

export async function setChatMessageRiskHint(rowId: number, hint: string): Promise<void> {
  await localDatabase()?.execute("UPDATE chat_messages SET risk_hint = ? WHERE id = ?", [text(hint), rowId]);
}

// Messages of the chatter in the channel that were warned or deleted; each row counts once.
export async function countPriorModeration(channel: string, chatterId: string): Promise<number> {
  const db = localDatabase();
  if (!db || !chatterId) return 0;
  const rows = await db.select<{ count: unknown }>(
    "SELECT COUNT(*) AS count FROM chat_messages WHERE broadcaster_id = ? AND chatter_id = ? AND (warned_at IS NOT NULL OR status_note = 'chat_message_deleted')",
    [channel, chatterId],
  );
  return Number(rows[0]?.count ?? 0) || 0;
}

// Messages of the chatter in the channel within the last `minutes` whose normalised text
// equals the given one; the message just saved is among them.
export async function countRecentRepeats(
  channel: string,
  chatterId: string,
  normalizedText: string,
  minutes = DEFAULT_REPEAT_WINDOW_MINUTES,
): Promise<number> {
  const db = localDatabase();
  const wanted = normalizeChatText(text(normalizedText));
  if (!db || !chatterId || !wanted) return 0;
  const windowMinutes = Number.isFinite(minutes) ? minutes : DEFAULT_REPEAT_WINDOW_MINUTES;
  const rows = await db.select<{ text: unknown }>(
    "SELECT text FROM chat_messages WHERE broadcaster_id = ? AND chatter_id = ? AND created_at >= datetime('now', ?)",
    [channel, chatterId, `-${windowMinutes} minutes`],
  );
  return rows.filter((row) => normalizeChatText(text(row.text)) === wanted).length;
}

export async function getRiskCacheEntry(chatterId: string): Promise<RiskCacheEntry | null> {
  const db = localDatabase();
  if (!db || !chatterId) return null;
  const rows = await db.select<RiskCacheEntry>(
    "SELECT chatter_id, account_created_at, checked_at FROM chat_risk_cache WHERE chatter_id = ?",
    [chatterId],
  );
  return rows[0] ?? null;
}

export async function putRiskCacheEntry(chatterId: string, accountCreatedAt: string | null): Promise<void> {
  const db = localDatabase();
  if (!db || !chatterId) return;
  const account: SqlValue = accountCreatedAt ?? null;
  await db.execute(
    `INSERT INTO chat_risk_cache (chatter_id, account_created_at, checked_at) VALUES (?, ?, CURRENT_TIMESTAMP)
     ON CONFLICT(chatter_id) DO UPDATE SET account_created_at = ?, checked_at = CURRENT_TIMESTAMP`,
    [chatterId, account, account],
  );
}

export async function getFollowCacheEntry(channel: string, chatterId: string): Promise<FollowCacheEntry | null> {
  const db = localDatabase();
  if (!db || !channel || !chatterId) return null;
  const rows = await db.select<FollowCacheEntry>("SELECT * FROM chat_follow_cache WHERE broadcaster_id = ? AND chatter_id = ?", [
    channel,
    chatterId,
  ]);
  return rows[0] ?? null;
}

export async function putFollowCacheEntry(channel: string, chatterId: string, followedAt: string | null): Promise<void> {
  const db = localDatabase();
  if (!db || !channel || !chatterId) return;
  const followed: SqlValue = followedAt ?? null;
  await db.execute(
    `INSERT INTO chat_follow_cache (broadcaster_id, chatter_id, followed_at, checked_at) VALUES (?, ?, ?, CURRENT_TIMESTAMP)
     ON CONFLICT(broadcaster_id, chatter_id) DO UPDATE SET followed_at = ?, checked_at = CURRENT_TIMESTAMP`,
    [channel, chatterId, followed, followed],
  );
}

function automodLevel(value: unknown): number | null {
  if (value === null || value === undefined || value === "") return null;
  const level = Number(value);
  return Number.isFinite(level) ? level : null;
}

// A message held again returns to "held" with its first text, reason and time kept.
export async function upsertHeldMessage(channel: string, fields: HeldMessageFields): Promise<HeldMessage | null> {
  const db = localDatabase();
  if (!db) return null;
  const messageId = text(fields.message_id);
  await db.execute(
    `INSERT INTO chat_automod_queue (broadcaster_id, message_id, chatter_id, chatter_name, text, fragments,
      hold_reason, automod_category, automod_level, status, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'held', CURRENT_TIMESTAMP)
     ON CONFLICT(broadcaster_id, message_id) DO UPDATE SET status = 'held', resolved_at = NULL`,
    [
      channel,
      messageId,
      text(fields.chatter_id),
      text(fields.chatter_name),
      text(fields.text),
      fragmentsText(fields.fragments),
      text(fields.hold_reason),
      text(fields.automod_category),
      automodLevel(fields.automod_level),
    ],
  );
  const rows = await db.select<HeldMessage>("SELECT * FROM chat_automod_queue WHERE broadcaster_id = ? AND message_id = ?", [
    channel,
    messageId,
  ]);
  return rows[0] ?? null;
}

export async function setHeldMessageStatus(channel: string, messageId: string, status: string): Promise<void> {
  await localDatabase()?.execute(
    "UPDATE chat_automod_queue SET status = ?, resolved_at = CURRENT_TIMESTAMP WHERE broadcaster_id = ? AND message_id = ?",
    [text(status), channel, messageId],
  );
}

export async function listHeldMessages(channel: string): Promise<HeldMessage[]> {
  const db = localDatabase();
  if (!db) return [];
  return db.select<HeldMessage>("SELECT * FROM chat_automod_queue WHERE broadcaster_id = ? AND status = 'held' ORDER BY id ASC", [channel]);
}
