// The stored history's side of the risk hints, for a whole batch of chat at once: a burst of
// two thousand messages asks the database a few questions per batch, not a few per message.

import { localDatabase } from "./localDatabase";
import { normalizeChatText } from "./chatHistoryStore";

function placeholders(count: number): string {
  return new Array(count).fill("?").join(", ");
}

// SQLite takes at most 999 bound values in older builds; a batch's chatters stay well under,
// but a chunk keeps every query inside the limit whatever comes.
const CHATTERS_PER_QUERY = 500;

function chunks<T>(values: readonly T[]): T[][] {
  const result: T[][] = [];
  for (let index = 0; index < values.length; index += CHATTERS_PER_QUERY) result.push(values.slice(index, index + CHATTERS_PER_QUERY));
  return result;
}

/** Per chatter, their messages in the channel that were warned or deleted. */
export async function countPriorModerationByChatter(channel: string, chatterIds: readonly string[]): Promise<Map<string, number>> {
  const counts = new Map<string, number>();
  const db = localDatabase();
  const wanted = [...new Set(chatterIds.filter(Boolean))];
  if (!db || wanted.length === 0) return counts;
  for (const part of chunks(wanted)) {
    const rows = await db.select<{ chatter_id: unknown; count: unknown }>(
      `SELECT chatter_id, COUNT(*) AS count FROM chat_messages WHERE broadcaster_id = ? AND chatter_id IN (${placeholders(part.length)}) ` +
        "AND (warned_at IS NOT NULL OR status_note = 'chat_message_deleted') GROUP BY chatter_id",
      [channel, ...part],
    );
    for (const row of rows) counts.set(String(row.chatter_id), Number(row.count) || 0);
  }
  return counts;
}

/**
 * Per chatter, how often each normalised text was written in the channel within the last
 * `minutes` (the messages just saved among them).
 */
export async function countRecentTextsByChatter(
  channel: string,
  chatterIds: readonly string[],
  minutes: number,
): Promise<Map<string, Map<string, number>>> {
  const counts = new Map<string, Map<string, number>>();
  const db = localDatabase();
  const wanted = [...new Set(chatterIds.filter(Boolean))];
  if (!db || wanted.length === 0) return counts;
  for (const part of chunks(wanted)) {
    const rows = await db.select<{ chatter_id: unknown; text: unknown }>(
      `SELECT chatter_id, text FROM chat_messages WHERE broadcaster_id = ? AND chatter_id IN (${placeholders(part.length)}) ` +
        "AND created_at >= datetime('now', ?)",
      [channel, ...part, `-${minutes} minutes`],
    );
    for (const row of rows) {
      const normalized = normalizeChatText(typeof row.text === "string" ? row.text : "");
      if (!normalized) continue;
      const chatter = String(row.chatter_id);
      const texts = counts.get(chatter) ?? new Map<string, number>();
      texts.set(normalized, (texts.get(normalized) ?? 0) + 1);
      counts.set(chatter, texts);
    }
  }
  return counts;
}

/** Stores the hints of several rows with one call. */
export async function setChatMessageRiskHints(hints: ReadonlyArray<{ rowId: number; hint: string }>): Promise<void> {
  const db = localDatabase();
  if (!db || hints.length === 0) return;
  await db.batch(hints.map(({ rowId, hint }) => ({ query: "UPDATE chat_messages SET risk_hint = ? WHERE id = ?", values: [hint, rowId] })));
}
