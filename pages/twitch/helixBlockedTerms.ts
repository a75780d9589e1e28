// The channel's blocked terms: the whole list, adding one and removing one. A missing identity
// or a term Twitch would refuse fails before any request with a clear text; a refusal carries
// Twitch's own message. Twitch wants the token's own user as `moderator_id`: the broadcaster on
// their own channel, the moderator on a moderated one.

import { failUnlessOk, parsedBody, sendHelixWrite } from "./helixCalls";
import { httpErrorFrom, isBlank, MISSING_CHANNEL } from "./helixErrors";
import { fetchAllPages } from "./helixPaging";
import { helixAddress } from "./helixTransport";
import type { HelixAnswer } from "./helixTypes";

// Twitch's bounds of a term, in characters.
export const MIN_BLOCKED_TERM = 2;
export const MAX_BLOCKED_TERM = 500;
export const BLOCKED_TERM_LENGTH = `A blocked term is ${MIN_BLOCKED_TERM} to ${MAX_BLOCKED_TERM} characters long.`;
export const MISSING_BLOCKED_TERM = "Missing Twitch channel identity or blocked term.";

export interface BlockedTerm {
  id: string;
  text: string;
  // Who added it.
  moderatorId: string;
  createdAt: string;
  updatedAt: string;
  // null for a term blocked until removed.
  expiresAt: string | null;
}

interface BlockedTermEntry {
  id?: unknown;
  text?: unknown;
  moderator_id?: unknown;
  created_at?: unknown;
  updated_at?: unknown;
  expires_at?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

function toBlockedTerm(entry: BlockedTermEntry): BlockedTerm {
  const expiresAt = text(entry.expires_at);
  return {
    id: text(entry.id),
    text: text(entry.text),
    moderatorId: text(entry.moderator_id),
    createdAt: text(entry.created_at),
    updatedAt: text(entry.updated_at),
    expiresAt: expiresAt === "" ? null : expiresAt,
  };
}

function requireAll(message: string, ...values: Array<string | null | undefined>): void {
  if (values.some(isBlank)) throw new Error(message);
}

function termsAddress(broadcasterId: string, moderatorId: string, extra: Array<[string, string]> = []): string {
  return helixAddress("/moderation/blocked_terms", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
    ...extra,
  ]);
}

export async function getBlockedTerms(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string = broadcasterId,
): Promise<BlockedTerm[]> {
  requireAll(MISSING_CHANNEL, clientId, accessToken, broadcasterId);
  const entries = await fetchAllPages<BlockedTermEntry>(termsAddress(broadcasterId, moderatorId), clientId, accessToken);
  return entries.map(toBlockedTerm);
}

// Spaces around the term are dropped; its length is counted in characters as the user sees them,
// so an emoji is one. A term already on the list (in any letter case) is answered as it stands.
export async function addBlockedTerm(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  term: string,
  moderatorId: string = broadcasterId,
): Promise<BlockedTerm | null> {
  requireAll(MISSING_CHANNEL, clientId, accessToken, broadcasterId);
  const trimmed = term.trim();
  const length = [...trimmed].length;
  if (length < MIN_BLOCKED_TERM || length > MAX_BLOCKED_TERM) throw new Error(BLOCKED_TERM_LENGTH);
  const response = await sendHelixWrite("POST", termsAddress(broadcasterId, moderatorId), clientId, accessToken, { text: trimmed });
  await failUnlessOk(response);
  const answer = (await parsedBody(response)) as HelixAnswer<BlockedTermEntry> | null;
  const first = Array.isArray(answer?.data) ? answer.data[0] : undefined;
  return typeof first === "object" && first !== null ? toBlockedTerm(first) : null;
}

// Twitch answers 204 alone, also for a term that is no longer on the list.
export async function removeBlockedTerm(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  termId: string,
  moderatorId: string = broadcasterId,
): Promise<true> {
  requireAll(MISSING_BLOCKED_TERM, clientId, accessToken, broadcasterId, termId);
  const response = await sendHelixWrite("DELETE", termsAddress(broadcasterId, moderatorId, [["id", termId]]), clientId, accessToken);
  if (response.status !== 204) throw await httpErrorFrom(response);
  return true;
}
