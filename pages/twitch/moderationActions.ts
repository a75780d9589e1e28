// Moderation in a channel as one typed event, whichever notification told of it. On the user's
// own channel Twitch sends `channel.ban` and `channel.unban` (they need the broadcaster's token);
// on a channel the user moderates it sends `channel.moderate` (version 2), one notification per
// action with the action's details in a member named after it. Shield Mode has notifications of
// its own. Every field is read defensively: the event is outside input.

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
  | "uniquechatoff"
  | "delete"
  | "add_blocked_term"
  | "remove_blocked_term"
  | "approve_unban_request"
  | "deny_unban_request"
  | "shieldmode"
  | "shieldmodeoff";

export interface ModerationAction {
  kind: ModerationActionKind;
  broadcasterId: string;
  // As Twitch shows them: the display name, else the login; empty when the event has none.
  moderatorName: string;
  // The user acted on (banned, warned, raided, …); empty for the channel-wide actions.
  userName: string;
  // Followers-only: minutes a viewer must have followed; slow mode: seconds between messages.
  duration: number | null;
  // The user's Twitch ID, when the action names one.
  userId?: string;
  // What the action carries in words: a ban's, timeout's or warning's reason, the deleted
  // message, the terms added or removed, the reply to an unban request.
  detail?: string;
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

type ModerateKind = Exclude<ModerationActionKind, "shieldmode" | "shieldmodeoff">;

// The details member of each action `channel.moderate` carries, the number inside it and the
// words it carries.
const MODERATE_DETAILS: Record<ModerateKind, { member: string | null; duration?: string; detail?: string }> = {
  ban: { member: "ban", detail: "reason" },
  timeout: { member: "timeout", detail: "reason" },
  unban: { member: "unban" },
  untimeout: { member: "untimeout" },
  warn: { member: "warn", detail: "reason" },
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
  delete: { member: "delete", detail: "message_body" },
  add_blocked_term: { member: "automod_terms" },
  remove_blocked_term: { member: "automod_terms" },
  approve_unban_request: { member: "unban_request", detail: "moderator_message" },
  deny_unban_request: { member: "unban_request", detail: "moderator_message" },
};

// The terms of a term-list action, as one line.
function termsOf(member: EventRecord): string {
  const terms = Array.isArray(member.terms) ? member.terms : [];
  return terms.map(textOf).filter(Boolean).join(", ");
}

const SHIELD_KINDS: readonly ModerationActionKind[] = ["shieldmode", "shieldmodeoff"];

/** Whether a stored action name is one this version knows how to tell. */
export function isModerationActionKind(action: string): action is ModerationActionKind {
  return isKind(action) || (SHIELD_KINDS as readonly string[]).includes(action);
}

function isKind(action: string): action is ModerateKind {
  return Object.hasOwn(MODERATE_DETAILS, action);
}

/**
 * The action a notification tells of, or null for a type or action the dashboard does not keep
 * (permitted terms, shared-chat actions).
 */
export function moderationActionFromNotification(subscriptionType: string, event: EventRecord): ModerationAction | null {
  const base = { broadcasterId: textOf(event.broadcaster_user_id), moderatorName: nameOf(event, "moderator_user") };
  if (subscriptionType === "channel.ban") {
    const kind = event.is_permanent === true ? "ban" : "timeout";
    return { ...base, kind, userName: nameOf(event, "user"), userId: textOf(event.user_id), detail: textOf(event.reason), duration: null };
  }
  if (subscriptionType === "channel.unban") {
    return { ...base, kind: "unban", userName: nameOf(event, "user"), userId: textOf(event.user_id), duration: null };
  }
  if (subscriptionType === "channel.shield_mode.begin" || subscriptionType === "channel.shield_mode.end") {
    const kind = subscriptionType === "channel.shield_mode.begin" ? "shieldmode" : "shieldmodeoff";
    return { ...base, kind, userName: "", duration: null };
  }
  if (subscriptionType !== "channel.moderate") return null;
  const action = textOf(event.action);
  if (!isKind(action)) return null;
  const details = MODERATE_DETAILS[action];
  const member = details.member ? record(event[details.member]) : {};
  const detail = details.member === "automod_terms" ? termsOf(member) : details.detail ? textOf(member[details.detail]) : "";
  return {
    ...base,
    kind: action,
    userName: nameOf(member, "user"),
    userId: textOf(member.user_id),
    detail,
    duration: details.duration ? numberOf(member[details.duration]) : null,
  };
}
