// The one-line notice for a moderation action in the channel, in the words chat uses: the dock
// shows it, and the mod log shows it with the action's time and words.

import type { ModerationLogEntry } from "../../store/moderationLogStore";
import { isModerationActionKind, type ModerationAction, type ModerationActionKind } from "../../twitch/moderationActions";

// The dock shows a deletion on the row itself, and term lists and unban requests only in the mod
// log; the others are told in the dock too.
const LOG_ONLY: ReadonlySet<ModerationActionKind> = new Set([
  "delete",
  "add_blocked_term",
  "remove_blocked_term",
  "approve_unban_request",
  "deny_unban_request",
]);

export function showsInDock(action: ModerationAction): boolean {
  return !LOG_ONLY.has(action.kind);
}

function plural(count: number, unit: string): string {
  return `${count} ${unit}${count === 1 ? "" : "s"}`;
}

export function moderationNotice(action: ModerationAction): string {
  const moderator = action.moderatorName || "A moderator";
  const user = action.userName || "viewer";
  const duration = action.duration;
  switch (action.kind) {
    case "ban":
      return `${moderator} has banned ${user}.`;
    case "timeout":
      return `${moderator} has timed out ${user}.`;
    case "unban":
      return `${moderator} has unbanned ${user}.`;
    case "untimeout":
      return `${moderator} has lifted the timeout of ${user}.`;
    case "warn":
      return `${moderator} has warned ${user}.`;
    case "clear":
      return `${moderator} has cleared the chat.`;
    case "mod":
      return `${moderator} has made ${user} a moderator.`;
    case "unmod":
      return `${moderator} has removed ${user} as a moderator.`;
    case "vip":
      return `${moderator} has made ${user} a VIP.`;
    case "unvip":
      return `${moderator} has removed ${user} as a VIP.`;
    case "raid":
      return `${moderator} has started a raid to ${user}.`;
    case "unraid":
      return `${moderator} has cancelled the raid to ${user}.`;
    case "emoteonly":
      return `${moderator} has turned on emote-only chat.`;
    case "emoteonlyoff":
      return `${moderator} has turned off emote-only chat.`;
    case "followers":
      return duration
        ? `${moderator} has turned on followers-only chat (${plural(duration, "minute")}).`
        : `${moderator} has turned on followers-only chat.`;
    case "followersoff":
      return `${moderator} has turned off followers-only chat.`;
    case "slow":
      return duration ? `${moderator} has turned on slow mode (${plural(duration, "second")}).` : `${moderator} has turned on slow mode.`;
    case "slowoff":
      return `${moderator} has turned off slow mode.`;
    case "subscribers":
      return `${moderator} has turned on subscriber-only chat.`;
    case "subscribersoff":
      return `${moderator} has turned off subscriber-only chat.`;
    case "uniquechat":
      return `${moderator} has turned on unique-message chat.`;
    case "uniquechatoff":
      return `${moderator} has turned off unique-message chat.`;
    case "delete":
      return `${moderator} has deleted a message from ${user}.`;
    case "add_blocked_term":
      return `${moderator} has added a blocked term.`;
    case "remove_blocked_term":
      return `${moderator} has removed a blocked term.`;
    case "approve_unban_request":
      return `${moderator} has approved the unban request of ${user}.`;
    case "deny_unban_request":
      return `${moderator} has denied the unban request of ${user}.`;
    case "shieldmode":
      return `${moderator} has turned on Shield Mode.`;
    case "shieldmodeoff":
      return `${moderator} has turned off Shield Mode.`;
  }
}

// What the action carried, introduced by what it is.
const DETAIL_LABELS: Record<string, string> = {
  ban: "Reason",
  timeout: "Reason",
  warn: "Reason",
  delete: "Message",
  add_blocked_term: "Terms",
  remove_blocked_term: "Terms",
  approve_unban_request: "Reply",
  deny_unban_request: "Reply",
};

function actionOf(entry: ModerationLogEntry): ModerationAction | null {
  if (!isModerationActionKind(entry.action)) return null;
  return {
    kind: entry.action,
    broadcasterId: entry.broadcaster_id,
    moderatorName: entry.moderator_name,
    userName: entry.user_name,
    userId: entry.user_id,
    duration: entry.duration,
    detail: entry.detail,
  };
}

export function describeLogEntry(entry: ModerationLogEntry): { text: string; detail: string } {
  const action = actionOf(entry);
  const text = action ? moderationNotice(action) : `${entry.moderator_name || "A moderator"} used ${entry.action}.`;
  const label = DETAIL_LABELS[entry.action];
  return { text, detail: label && entry.detail ? `${label}: ${entry.detail}` : "" };
}
