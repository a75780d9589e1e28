// Shield Mode: whether it is on for a channel, and turning it on or off. Like the other
// moderation calls, a missing identity fails before any request and a refusal carries Twitch's
// own message. Twitch wants the token's own user as `moderator_id`: the broadcaster on their
// own channel, the moderator on a moderated one.

import { failUnlessOk, firstEntry, getHelixAnswer, parsedBody } from "./helixCalls";
import { isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixAddress, helixHeaders } from "./helixTransport";
import type { HelixAnswer } from "./helixTypes";

export interface ShieldModeStatus {
  active: boolean;
  // Who last turned it on, and when; empty and null before it was ever on.
  moderatorId: string;
  moderatorLogin: string;
  moderatorName: string;
  lastActivatedAt: string | null;
}

interface ShieldModeEntry {
  is_active?: unknown;
  moderator_id?: unknown;
  moderator_login?: unknown;
  moderator_name?: unknown;
  last_activated_at?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

function toShieldModeStatus(entry: ShieldModeEntry | null): ShieldModeStatus {
  const activatedAt = text(entry?.last_activated_at);
  return {
    active: entry?.is_active === true,
    moderatorId: text(entry?.moderator_id),
    moderatorLogin: text(entry?.moderator_login),
    moderatorName: text(entry?.moderator_name),
    lastActivatedAt: activatedAt === "" ? null : activatedAt,
  };
}

function shieldModeAddress(broadcasterId: string, moderatorId: string): string {
  return helixAddress("/moderation/shield_mode", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
  ]);
}

function requireChannel(clientId: string, accessToken: string, broadcasterId: string): void {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
}

export async function getShieldModeStatus(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string = broadcasterId,
): Promise<ShieldModeStatus> {
  requireChannel(clientId, accessToken, broadcasterId);
  const answer = await getHelixAnswer<ShieldModeEntry>(shieldModeAddress(broadcasterId, moderatorId), clientId, accessToken);
  return toShieldModeStatus(firstEntry(answer));
}

// Twitch answers the status as it stands after the change.
export async function setShieldMode(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  active: boolean,
  moderatorId: string = broadcasterId,
): Promise<ShieldModeStatus> {
  requireChannel(clientId, accessToken, broadcasterId);
  const response = await helixFetch()(shieldModeAddress(broadcasterId, moderatorId), {
    method: "PUT",
    headers: helixHeaders("Client-ID", clientId, accessToken, true),
    body: JSON.stringify({ is_active: active }),
  });
  await failUnlessOk(response);
  const answer = ((await parsedBody(response)) ?? {}) as HelixAnswer<ShieldModeEntry>;
  return toShieldModeStatus(firstEntry(answer));
}
