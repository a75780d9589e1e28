// What the user card says about a chatter, each line looked up on its own: a lookup Twitch
// refuses or that fails says so on its line and leaves the others standing.

import { getClock } from "../../shell/clock";
import { errorMessage } from "../../shell/errorMessage";
import { getBannedUsers } from "../../twitch/helixBans";
import { fetchFollowSince, fetchUserAccount } from "../../twitch/helixRiskLookups";
import type { TwitchCredentials } from "../../twitch/twitchCredentials";
import type { DashboardState } from "../page/pageState";

export interface UserCardTarget {
  userId: string;
  userName: string;
  // What a chat row's badges said, when the card was opened from one.
  badges?: { subscriber?: boolean; vip?: boolean; moderator?: boolean; broadcaster?: boolean };
}

const DAY_MS = 86_400_000;

function plural(count: number, unit: string): string {
  return `${count} ${unit}${count === 1 ? "" : "s"}`;
}

// "2026-12-01, 17 days ago": the date as Twitch gave it, and how long ago in the largest unit
// that still reads naturally.
export function describeSince(iso: string, now = getClock().now()): string {
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return iso;
  const days = Math.max(0, Math.floor((now - at) / DAY_MS));
  const ago =
    days === 0
      ? "today"
      : days < 60
        ? `${plural(days, "day")} ago`
        : days < 730
          ? `${plural(Math.floor(days / 30), "month")} ago`
          : `${plural(Math.floor(days / 365), "year")} ago`;
  return `${new Date(at).toISOString().slice(0, 10)}, ${ago}`;
}

export function describeRoles(target: UserCardTarget, channelId: string, state: DashboardState): string {
  const badges = target.badges ?? {};
  const roles: string[] = [];
  if (badges.broadcaster || target.userId === channelId) roles.push("Broadcaster");
  const moderator = state.channelModerators.some((member) => member.user_id === target.userId);
  if (badges.moderator || moderator) roles.push("Moderator");
  if (badges.vip || state.vipIds.has(target.userId)) roles.push("VIP");
  if (badges.subscriber || state.subscriberIds.has(target.userId)) roles.push("Subscriber");
  return roles.length > 0 ? roles.join(", ") : "Viewer";
}

export async function describeAccount(credentials: TwitchCredentials, userId: string): Promise<string> {
  const created = await fetchUserAccount(credentials.clientId, credentials.accessToken, userId);
  return created ? describeSince(created) : "Twitch did not say.";
}

export async function describeFollow(credentials: TwitchCredentials, channelId: string, userId: string): Promise<string> {
  const followed = await fetchFollowSince(credentials.clientId, credentials.accessToken, channelId, userId);
  return followed ? describeSince(followed) : "Not following.";
}

export async function describeBan(credentials: TwitchCredentials, channelId: string, userId: string): Promise<string> {
  try {
    const [ban] = await getBannedUsers(credentials.clientId, credentials.accessToken, channelId, [userId]);
    if (!ban) return "Not banned.";
    const reason = ban.reason ? ` Reason: ${ban.reason}` : "";
    if (!ban.expiresAt) return `Banned.${reason}`;
    const until = new Date(ban.expiresAt);
    const when = Number.isNaN(until.getTime()) ? ban.expiresAt : until.toLocaleString([], { dateStyle: "short", timeStyle: "short" });
    return `Timed out until ${when}.${reason}`;
  } catch (error) {
    return `Could not check: ${errorMessage(error)}`;
  }
}
