// The moderation this app has seen in each channel: the mod log, and a user's past moderation
// for the user card. Like the chat history, each channel keeps its newest entries only, trimmed
// in the same transaction as the insert. Values are always bound, never written into the SQL.

import { getClock } from "../shell/clock";
import { localDatabase } from "./localDatabase";

export const MODERATION_LOG_KEPT = 500;
const DEFAULT_LOG_LIMIT = 100;

export interface ModerationLogEntry {
  id: number;
  broadcaster_id: string;
  action: string;
  moderator_name: string;
  user_id: string;
  user_name: string;
  duration: number | null;
  detail: string;
  // ISO 8601, as the page's clock read it when the notification arrived.
  created_at: string;
}

export type ModerationLogFields = Omit<ModerationLogEntry, "id" | "created_at">;

// Saves one entry and keeps the channel's newest; answers the entry as stored, or null while the
// page works without the database.
export async function recordModerationAction(fields: ModerationLogFields): Promise<ModerationLogEntry | null> {
  const db = localDatabase();
  if (!db || !fields.broadcaster_id) return null;
  const created_at = new Date(getClock().now()).toISOString();
  const [inserted] = await db.batch([
    {
      query: `INSERT INTO moderation_log (broadcaster_id, action, moderator_name, user_id, user_name, duration, detail, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
      values: [
        fields.broadcaster_id,
        fields.action,
        fields.moderator_name,
        fields.user_id,
        fields.user_name,
        fields.duration,
        fields.detail,
        created_at,
      ],
    },
    {
      query: `DELETE FROM moderation_log WHERE broadcaster_id = ? AND id NOT IN
        (SELECT id FROM moderation_log WHERE broadcaster_id = ? ORDER BY id DESC LIMIT ${MODERATION_LOG_KEPT})`,
      values: [fields.broadcaster_id, fields.broadcaster_id],
    },
  ]);
  return { ...fields, id: Number(inserted?.lastInsertId), created_at };
}

function entryFrom(row: Record<string, unknown>): ModerationLogEntry {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return {
    id: Number(row.id),
    broadcaster_id: text(row.broadcaster_id),
    action: text(row.action),
    moderator_name: text(row.moderator_name),
    user_id: text(row.user_id),
    user_name: text(row.user_name),
    duration: typeof row.duration === "number" ? row.duration : null,
    detail: text(row.detail),
    created_at: text(row.created_at),
  };
}

/** The channel's newest entries, newest first. */
export async function loadModerationLog(channel: string, limit = DEFAULT_LOG_LIMIT): Promise<ModerationLogEntry[]> {
  const db = localDatabase();
  if (!db || !channel) return [];
  const rows = await db.select("SELECT * FROM moderation_log WHERE broadcaster_id = ? ORDER BY id DESC LIMIT ?", [
    channel,
    Math.max(0, Math.floor(limit)),
  ]);
  return rows.map(entryFrom);
}

/** What was done to one user in the channel, newest first. */
export async function loadUserModeration(channel: string, userId: string, limit = DEFAULT_LOG_LIMIT): Promise<ModerationLogEntry[]> {
  const db = localDatabase();
  if (!db || !channel || !userId) return [];
  const rows = await db.select("SELECT * FROM moderation_log WHERE broadcaster_id = ? AND user_id = ? ORDER BY id DESC LIMIT ?", [
    channel,
    userId,
    Math.max(0, Math.floor(limit)),
  ]);
  return rows.map(entryFrom);
}
