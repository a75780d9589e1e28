// Bans, timeouts, the banned list and unban requests. The writes throw like the member actions:
// a missing identity or a value Twitch would refuse fails before any request, and a refusal
// carries Twitch's own message. The lists follow every page and answer typed entries, so the
// moderation views never read Twitch's snake_case members themselves.

import { failUnlessOk, parsedBody, sendHelixWrite } from "./helixCalls";
import { httpErrorFrom, isBlank, MISSING_CHANNEL, MISSING_CHANNEL_OR_USER } from "./helixErrors";
import { fetchAllPages } from "./helixPaging";
import { helixAddress, type QueryPairs } from "./helixTransport";

export const DEFAULT_BAN_REASON = "No reason provided";

// Twitch's limits: a timeout of 1 second to 2 weeks, reasons and resolution texts of 500
// characters. Checking them here keeps the user's words in the dialog with a clear text instead
// of Twitch's terse refusal.
export const MAX_TIMEOUT_SECONDS = 1_209_600;
export const MAX_MODERATION_TEXT = 500;
export const TIMEOUT_OUT_OF_RANGE = "A timeout lasts from 1 second to 2 weeks.";
export const REASON_TOO_LONG = `A reason can be at most ${MAX_MODERATION_TEXT} characters long.`;
export const RESOLUTION_TOO_LONG = `A reply to an unban request can be at most ${MAX_MODERATION_TEXT} characters long.`;

export type UnbanRequestStatus = "pending" | "approved" | "denied" | "acknowledged" | "canceled";
export type UnbanResolution = "approved" | "denied";

export interface BannedUser {
  userId: string;
  userLogin: string;
  userName: string;
  // null for a permanent ban.
  expiresAt: string | null;
  createdAt: string;
  reason: string;
  moderatorId: string;
  moderatorLogin: string;
  moderatorName: string;
}

export interface UnbanRequest {
  id: string;
  broadcasterId: string;
  userId: string;
  userLogin: string;
  userName: string;
  text: string;
  status: string;
  createdAt: string;
  // null while the request is pending.
  resolvedAt: string | null;
  resolutionText: string | null;
  // Who resolved it; empty while pending.
  moderatorId: string;
  moderatorLogin: string;
  moderatorName: string;
}

function requireAll(message: string, ...values: Array<string | null | undefined>): void {
  if (values.some(isBlank)) throw new Error(message);
}

// Counted in characters as the user sees them, so an emoji is one, not two.
function longerThan(text: string, limit: number): boolean {
  return [...text].length > limit;
}

function checkReason(reason: string | null | undefined): void {
  if (reason && longerThan(reason, MAX_MODERATION_TEXT)) throw new Error(REASON_TOO_LONG);
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
// Twitch sends "" (and some answers null) where there is no time or text.
const optionalText = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

// Twitch wants the token's own user as `moderator_id`: the broadcaster on their own channel, the
// moderator on a moderated one.
async function postBan(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string,
  data: { user_id: string; duration?: number; reason: string },
): Promise<unknown> {
  const address = helixAddress("/moderation/bans", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
  ]);
  const response = await sendHelixWrite("POST", address, clientId, accessToken, { data });
  await failUnlessOk(response);
  return (await parsedBody(response)) ?? {};
}

// A ban without a duration is permanent; it also turns a running timeout into a ban.
export async function banUser(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
  reason?: string | null,
  moderatorId: string = broadcasterId,
): Promise<unknown> {
  requireAll(MISSING_CHANNEL_OR_USER, clientId, accessToken, broadcasterId, userId);
  checkReason(reason);
  return postBan(clientId, accessToken, broadcasterId, moderatorId, { user_id: userId, reason: reason || DEFAULT_BAN_REASON });
}

// A timeout of a user already timed out replaces the old one at Twitch.
export async function timeoutUser(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
  durationSeconds: number,
  reason?: string | null,
  moderatorId: string = broadcasterId,
): Promise<unknown> {
  requireAll(MISSING_CHANNEL_OR_USER, clientId, accessToken, broadcasterId, userId);
  if (!Number.isInteger(durationSeconds) || durationSeconds < 1 || durationSeconds > MAX_TIMEOUT_SECONDS) {
    throw new Error(TIMEOUT_OUT_OF_RANGE);
  }
  checkReason(reason);
  return postBan(clientId, accessToken, broadcasterId, moderatorId, {
    user_id: userId,
    duration: durationSeconds,
    reason: reason || DEFAULT_BAN_REASON,
  });
}

// Lifts a ban or a running timeout; Twitch answers 204 alone.
export async function unbanUser(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
  moderatorId: string = broadcasterId,
): Promise<true> {
  requireAll(MISSING_CHANNEL_OR_USER, clientId, accessToken, broadcasterId, userId);
  const address = helixAddress("/moderation/bans", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
    ["user_id", userId],
  ]);
  const response = await sendHelixWrite("DELETE", address, clientId, accessToken);
  if (response.status !== 204) throw await httpErrorFrom(response);
  return true;
}

interface BannedEntry {
  user_id?: unknown;
  user_login?: unknown;
  user_name?: unknown;
  expires_at?: unknown;
  created_at?: unknown;
  reason?: unknown;
  moderator_id?: unknown;
  moderator_login?: unknown;
  moderator_name?: unknown;
}

function toBannedUser(entry: BannedEntry): BannedUser {
  return {
    userId: text(entry.user_id),
    userLogin: text(entry.user_login),
    userName: text(entry.user_name),
    expiresAt: optionalText(entry.expires_at),
    createdAt: text(entry.created_at),
    reason: text(entry.reason),
    moderatorId: text(entry.moderator_id),
    moderatorLogin: text(entry.moderator_login),
    moderatorName: text(entry.moderator_name),
  };
}

// Everyone banned or timed out on the channel, or only those of `userIds` (at most 100, as
// Twitch takes them) when given.
export async function getBannedUsers(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userIds: readonly string[] = [],
): Promise<BannedUser[]> {
  requireAll(MISSING_CHANNEL, clientId, accessToken, broadcasterId);
  const query: QueryPairs = [["broadcaster_id", broadcasterId], ...userIds.map((id) => ["user_id", id] as const)];
  const entries = await fetchAllPages<BannedEntry>(helixAddress("/moderation/banned", query), clientId, accessToken);
  return entries.map(toBannedUser);
}

interface UnbanRequestEntry {
  id?: unknown;
  broadcaster_id?: unknown;
  user_id?: unknown;
  user_login?: unknown;
  user_name?: unknown;
  text?: unknown;
  status?: unknown;
  created_at?: unknown;
  resolved_at?: unknown;
  resolution_text?: unknown;
  moderator_id?: unknown;
  moderator_login?: unknown;
  moderator_name?: unknown;
}

function toUnbanRequest(entry: UnbanRequestEntry): UnbanRequest {
  return {
    id: text(entry.id),
    broadcasterId: text(entry.broadcaster_id),
    userId: text(entry.user_id),
    userLogin: text(entry.user_login),
    userName: text(entry.user_name),
    text: text(entry.text),
    status: text(entry.status),
    createdAt: text(entry.created_at),
    resolvedAt: optionalText(entry.resolved_at),
    resolutionText: optionalText(entry.resolution_text),
    moderatorId: text(entry.moderator_id),
    moderatorLogin: text(entry.moderator_login),
    moderatorName: text(entry.moderator_name),
  };
}

export async function getUnbanRequests(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  status: UnbanRequestStatus,
  moderatorId: string = broadcasterId,
): Promise<UnbanRequest[]> {
  requireAll(MISSING_CHANNEL_OR_USER, clientId, accessToken, broadcasterId, moderatorId);
  const address = helixAddress("/moderation/unban_requests", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId],
    ["status", status],
  ]);
  const entries = await fetchAllPages<UnbanRequestEntry>(address, clientId, accessToken);
  return entries.map(toUnbanRequest);
}

// Approving a request lifts the ban at Twitch; a request already resolved is refused there.
export async function resolveUnbanRequest(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  requestId: string,
  status: UnbanResolution,
  resolutionText?: string | null,
  moderatorId: string = broadcasterId,
): Promise<UnbanRequest | null> {
  requireAll(MISSING_CHANNEL_OR_USER, clientId, accessToken, broadcasterId, requestId, moderatorId);
  if (resolutionText && longerThan(resolutionText, MAX_MODERATION_TEXT)) throw new Error(RESOLUTION_TOO_LONG);
  const query: Array<[string, string]> = [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId],
    ["unban_request_id", requestId],
    ["status", status],
  ];
  if (resolutionText) query.push(["resolution_text", resolutionText]);
  const response = await sendHelixWrite("PATCH", helixAddress("/moderation/unban_requests", query), clientId, accessToken);
  await failUnlessOk(response);
  const answer = (await parsedBody(response)) as { data?: unknown } | null;
  const first: unknown = Array.isArray(answer?.data) ? answer.data[0] : undefined;
  return typeof first === "object" && first !== null ? toUnbanRequest(first as UnbanRequestEntry) : null;
}
