// The risk hint: a short line beside a message telling a moderator why its author deserves a
// look. Account and follow dates come from Twitch through a local cache (the account per chatter,
// at most weekly; the follow per channel and chatter, at most daily); the counts come from the
// stored history.

import { getClock } from "../../shell/clock";
import {
  getFollowCacheEntry,
  getRiskCacheEntry,
  normalizeChatText,
  putFollowCacheEntry,
  putRiskCacheEntry,
  type ChatMessageRow,
} from "../../store/chatHistoryStore";
import { countPriorModerationByChatter, countRecentTextsByChatter, setChatMessageRiskHints } from "../../store/chatRiskCounts";
import { fetchFollowSince, fetchUserAccount } from "../../twitch/helixRiskLookups";

const DAY_MS = 86_400_000;
const ACCOUNT_REFRESH_DAYS = 7;
const FOLLOW_REFRESH_DAYS = 1;
const YOUNG_ACCOUNT_DAYS = 14;
const RECENT_FOLLOW_DAYS = 7;
const PRIOR_MODERATION_AT_LEAST = 3;
const REPEAT_WINDOW_MINUTES = 8;
const REPEATS_AT_LEAST = 3;

export interface RiskContext {
  clientId: string;
  accessToken: string;
  // The channel the message was written in: the lookups and counts are about that channel.
  channelId: string;
}

// The store writes its times as SQLite's CURRENT_TIMESTAMP ("YYYY-MM-DD HH:MM:SS", UTC);
// Twitch writes ISO 8601. Anything unreadable is infinitely old.
export function ageInDays(timestamp: string | null | undefined, now: number): number {
  if (!timestamp) return Infinity;
  const iso = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(timestamp) ? `${timestamp.replace(" ", "T")}Z` : timestamp;
  const time = Date.parse(iso);
  return Number.isNaN(time) ? Infinity : (now - time) / DAY_MS;
}

const wholeDays = (age: number): number => Math.max(0, Math.floor(age));

interface ChatterDates {
  accountCreatedAt: string | null;
  followedAt: string | null;
}

// A chatter's dates from the cache, or from Twitch when the cache is missing or stale. A new
// chatter who writes several messages in a row is looked up once: the messages that arrive while
// the lookup runs wait for it rather than ask Twitch again, which in a busy chat would spend the
// rate limit the moderation buttons need.
const lookupsInFlight = new Map<string, Promise<ChatterDates>>();

// The account is the chatter's whatever the channel; the follow is about one channel, so a date
// learnt in one channel is never shown in another.
async function chatterDates(context: RiskContext, chatterId: string, now: number): Promise<ChatterDates> {
  const { clientId, accessToken, channelId } = context;
  const [account, follow] = await Promise.all([getRiskCacheEntry(chatterId), getFollowCacheEntry(channelId, chatterId)]);
  const needAccount = !account || !account.account_created_at || ageInDays(account.checked_at, now) > ACCOUNT_REFRESH_DAYS;
  const needFollow = !follow || ageInDays(follow.checked_at, now) > FOLLOW_REFRESH_DAYS;
  let accountCreatedAt = account?.account_created_at ?? null;
  let followedAt = follow?.followed_at ?? null;
  if (needAccount) {
    accountCreatedAt = await fetchUserAccount(clientId, accessToken, chatterId);
    await putRiskCacheEntry(chatterId, accountCreatedAt);
  }
  if (needFollow) {
    followedAt = await fetchFollowSince(clientId, accessToken, channelId, chatterId);
    await putFollowCacheEntry(channelId, chatterId, followedAt);
  }
  return { accountCreatedAt, followedAt };
}

// Dates already looked up in this page, so a chatter who keeps writing costs nothing more: the
// cache above is read once per chatter and channel, not once per message. Kept for a short time
// only, well inside the cache's own refresh times.
const KNOWN_DATES_MS = 10 * 60_000;
const LOOKUPS_AT_ONCE = 3;
const knownDates = new Map<string, { dates: ChatterDates; at: number }>();

function sharedChatterDates(context: RiskContext, chatterId: string, now: number): Promise<ChatterDates> {
  const key = `${context.channelId}\u0000${chatterId}`;
  const known = knownDates.get(key);
  if (known && now - known.at >= 0 && now - known.at < KNOWN_DATES_MS) return Promise.resolve(known.dates);
  const running = lookupsInFlight.get(key);
  if (running) return running;
  const lookup = chatterDates(context, chatterId, now)
    .then((dates) => {
      knownDates.set(key, { dates, at: now });
      return dates;
    })
    .finally(() => lookupsInFlight.delete(key));
  lookupsInFlight.set(key, lookup);
  return lookup;
}

export function forgetKnownRiskDatesForTests(): void {
  knownDates.clear();
}

function hintText(dates: ChatterDates, prior: number, repeats: number, now: number): string {
  const pieces: string[] = [];
  const accountAge = ageInDays(dates.accountCreatedAt, now);
  if (accountAge <= YOUNG_ACCOUNT_DAYS) pieces.push(`new acct ${wholeDays(accountAge)}d`);
  const followAge = ageInDays(dates.followedAt, now);
  if (dates.followedAt && followAge <= RECENT_FOLLOW_DAYS) pieces.push(`new follow ${wholeDays(followAge)}d`);
  if (prior >= PRIOR_MODERATION_AT_LEAST) pieces.push(`prior mod ${prior}`);
  if (repeats >= REPEATS_AT_LEAST) pieces.push(`repeat x${repeats}`);
  return pieces.join(" | ");
}

// The hints of rows written in one channel: each chatter's dates once, the history's counts with
// two queries for all of them, and the hints stored with one call. A chatter whose look-up
// fails gets no hint; the others still do.
async function hintsForChannel(
  context: RiskContext,
  rows: readonly ChatMessageRow[],
  deliver: (row: ChatMessageRow, hint: string) => unknown,
): Promise<void> {
  const { channelId } = context;
  const withAuthor = rows.filter((row) => row.chatter_id);
  if (withAuthor.length === 0) return;
  const now = getClock().now();
  const chatters = [...new Set(withAuthor.map((row) => row.chatter_id))];
  const datesOf = new Map<string, ChatterDates>();
  // A few at a time: a burst of new chatters must not put hundreds of look-ups in the bridge's
  // queue ahead of the chat being saved and the user's own clicks.
  const waiting = [...chatters];
  const lookUpNext = async (): Promise<void> => {
    for (let chatterId = waiting.shift(); chatterId !== undefined; chatterId = waiting.shift()) {
      try {
        datesOf.set(chatterId, await sharedChatterDates(context, chatterId, now));
      } catch (error) {
        console.error("[ChatRisk] computeRiskHint failed:", error);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(LOOKUPS_AT_ONCE, waiting.length) }, lookUpNext));
  const [priorCounts, recentTexts] = await Promise.all([
    countPriorModerationByChatter(channelId, chatters),
    countRecentTextsByChatter(channelId, chatters, REPEAT_WINDOW_MINUTES),
  ]);
  const hints: Array<{ row: ChatMessageRow; hint: string }> = [];
  for (const row of withAuthor) {
    const dates = datesOf.get(row.chatter_id);
    if (!dates) continue;
    const normalized = normalizeChatText(row.text);
    const repeats = normalized ? (recentTexts.get(row.chatter_id)?.get(normalized) ?? 0) : 0;
    const hint = hintText(dates, priorCounts.get(row.chatter_id) ?? 0, repeats, now);
    if (hint) hints.push({ row, hint });
  }
  await setChatMessageRiskHints(hints.map(({ row, hint }) => ({ rowId: row.id, hint })));
  for (const { row, hint } of hints) deliver(row, hint);
}

/** The hints of a batch of rows, each in the channel it was written in (`broadcaster_id`). */
export async function computeRiskHints(
  credentials: Pick<RiskContext, "clientId" | "accessToken">,
  rows: readonly ChatMessageRow[],
  deliver: (row: ChatMessageRow, hint: string) => unknown,
): Promise<void> {
  const byChannel = new Map<string, ChatMessageRow[]>();
  for (const row of rows) byChannel.set(row.broadcaster_id, [...(byChannel.get(row.broadcaster_id) ?? []), row]);
  for (const [channelId, channelRows] of byChannel) {
    try {
      await hintsForChannel({ ...credentials, channelId }, channelRows, deliver);
    } catch (error) {
      console.error("[ChatRisk] computeRiskHint failed:", error);
    }
  }
}

/** One row's hint, in the channel the context names. */
export async function computeRiskHint(context: RiskContext, row: ChatMessageRow, deliver: (hint: string) => unknown): Promise<void> {
  try {
    await hintsForChannel(context, [row], (_row, hint) => deliver(hint));
  } catch (error) {
    console.error("[ChatRisk] computeRiskHint failed:", error);
  }
}
