// The risk hint: a short line beside a message telling a moderator why its author deserves a
// look. Account and follow dates come from Twitch through a per-chatter cache (the account at
// most weekly, the follow at most daily); the counts come from the stored history.

import { getClock } from "../../shell/clock";
import {
  countPriorModeration,
  countRecentRepeats,
  getRiskCacheEntry,
  normalizeChatText,
  putRiskCacheEntry,
  setChatMessageRiskHint,
  type ChatMessageRow,
} from "../../store/chatHistoryStore";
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

async function chatterDates(context: RiskContext, chatterId: string, now: number): Promise<ChatterDates> {
  const { clientId, accessToken, channelId } = context;
  const cached = await getRiskCacheEntry(chatterId);
  const cacheAge = ageInDays(cached?.checked_at, now);
  const needAccount = !cached || !cached.account_created_at || cacheAge > ACCOUNT_REFRESH_DAYS;
  const needFollow = !cached || cacheAge > FOLLOW_REFRESH_DAYS;
  let accountCreatedAt = cached?.account_created_at ?? null;
  let followedAt = cached?.followed_at ?? null;
  if (needAccount) accountCreatedAt = await fetchUserAccount(clientId, accessToken, chatterId);
  if (needFollow) followedAt = await fetchFollowSince(clientId, accessToken, channelId, chatterId);
  if (needAccount || needFollow) await putRiskCacheEntry(chatterId, accountCreatedAt, followedAt);
  return { accountCreatedAt, followedAt };
}

function sharedChatterDates(context: RiskContext, chatterId: string, now: number): Promise<ChatterDates> {
  const key = `${context.channelId}\u0000${chatterId}`;
  const running = lookupsInFlight.get(key);
  if (running) return running;
  const lookup = chatterDates(context, chatterId, now).finally(() => lookupsInFlight.delete(key));
  lookupsInFlight.set(key, lookup);
  return lookup;
}

export async function computeRiskHint(context: RiskContext, row: ChatMessageRow, deliver: (hint: string) => unknown): Promise<void> {
  try {
    if (!row.chatter_id) return;
    const { channelId } = context;
    const now = getClock().now();
    const { accountCreatedAt, followedAt } = await sharedChatterDates(context, row.chatter_id, now);

    const pieces: string[] = [];
    const accountAge = ageInDays(accountCreatedAt, now);
    if (accountAge <= YOUNG_ACCOUNT_DAYS) pieces.push(`new acct ${wholeDays(accountAge)}d`);
    const followAge = ageInDays(followedAt, now);
    if (followedAt && followAge <= RECENT_FOLLOW_DAYS) pieces.push(`new follow ${wholeDays(followAge)}d`);

    const prior = await countPriorModeration(channelId, row.chatter_id);
    if (prior >= PRIOR_MODERATION_AT_LEAST) pieces.push(`prior mod ${prior}`);

    const normalized = normalizeChatText(row.text);
    if (normalized) {
      const repeats = await countRecentRepeats(channelId, row.chatter_id, normalized, REPEAT_WINDOW_MINUTES);
      if (repeats >= REPEATS_AT_LEAST) pieces.push(`repeat x${repeats}`);
    }

    const hint = pieces.join(" | ");
    if (!hint) return;
    await setChatMessageRiskHint(row.id, hint);
    deliver(hint);
  } catch (error) {
    console.error("[ChatRisk] computeRiskHint failed:", error);
  }
}
