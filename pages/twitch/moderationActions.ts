// Moderation in a channel as one typed event, whichever notification told of it. On the user's
// own channel Twitch sends `channel.ban` and `channel.unban` (they need the broadcaster's token);
// on a channel the user moderates it sends `channel.moderate` (version 2), one notification per
// action with the action's details in a member named after it. Every field is read defensively:
// the event is outside input.

export type ModerationActionKind =
  | "ban"
  | "timeout"
  | "unban"
  | "untimeout"
  | "warn"
  | "clear"
  | "mod"
  | "unmod"
  | "vip"
  | "unvip"
  | "raid"
  | "unraid"
  | "emoteonly"
  | "emoteonlyoff"
  | "followers"
  | "followersoff"
  | "slow"
  | "slowoff"
  | "subscribers"
  | "subscribersoff"
  | "uniquechat"
  | "uniquechatoff";

export interface ModerationAction {
  kind: ModerationActionKind;
  broadcasterId: string;
  // As Twitch shows them: the display name, else the login; empty when the event has none.
  moderatorName: string;
  // The user acted on (banned, warned, raided, …); empty for the channel-wide actions.
  userName: string;
  // Followers-only: minutes a viewer must have followed; slow mode: seconds between messages.
  duration: number | null;
}

type EventRecord = Record<string, unknown>;

function record(value: unknown): EventRecord {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as EventRecord) : {};
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

function nameOf(member: EventRecord, prefix: string): string {
  return textOf(member[`${prefix}_name`]) || textOf(member[`${prefix}_login`]);
}

function numberOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

// The details member of each action `channel.moderate` carries, and the number inside it.
const MODERATE_DETAILS: Record<ModerationActionKind, { member: string | null; duration?: string }> = {
  ban: { member: "ban" },
  timeout: { member: "timeout" },
  unban: { member: "unban" },
  untimeout: { member: "untimeout" },
  warn: { member: "warn" },
  clear: { member: null },
  mod: { member: "mod" },
  unmod: { member: "unmod" },
  vip: { member: "vip" },
  unvip: { member: "unvip" },
  raid: { member: "raid" },
  unraid: { member: "unraid" },
  emoteonly: { member: null },
  emoteonlyoff: { member: null },
  followers: { member: "followers", duration: "follow_duration_minutes" },
  followersoff: { member: null },
  slow: { member: "slow", duration: "wait_time_seconds" },
  slowoff: { member: null },
  subscribers: { member: null },
  subscribersoff: { member: null },
  uniquechat: { member: null },
  uniquechatoff: { member: null },
};

function isKind(action: string): action is ModerationActionKind {
  return Object.hasOwn(MODERATE_DETAILS, action);
}

/**
 * The action a notification tells of, or null for a type or action the dashboard does not show
 * (a deletion arrives as its own notification; term lists, unban requests and shared-chat
 * actions are not shown).
 */
export function moderationActionFromNotification(subscriptionType: string, event: EventRecord): ModerationAction | null {
  const base = { broadcasterId: textOf(event.broadcaster_user_id), moderatorName: nameOf(event, "moderator_user") };
  if (subscriptionType === "channel.ban") {
    const kind = event.is_permanent === true ? "ban" : "timeout";
    return { ...base, kind, userName: nameOf(event, "user"), duration: null };
  }
  if (subscriptionType === "channel.unban") return { ...base, kind: "unban", userName: nameOf(event, "user"), duration: null };
  if (subscriptionType !== "channel.moderate") return null;
  const action = textOf(event.action);
  if (!isKind(action)) return null;
  const details = MODERATE_DETAILS[action];
  const member = details.member ? record(event[details.member]) : {};
  return {
    ...base,
    kind: action,
    userName: nameOf(member, "user"),
    duration: details.duration ? numberOf(member[details.duration]) : null,
  };
}
