// Event objects as Twitch puts them into notifications of the chat and moderation types,
// built from the world's users so names and IDs agree with what Helix answers.

import { randomUUID, worldAccess } from "./world.mjs";

/** The action members of a channel.moderate v2 event; all but the one in use are null. */
const MODERATE_MEMBERS = [
  "followers", "slow", "vip", "unvip", "mod", "unmod", "ban", "unban", "timeout", "untimeout", "raid", "unraid",
  "delete", "automod_terms", "unban_request", "warn", "shared_chat_ban", "shared_chat_unban",
  "shared_chat_timeout", "shared_chat_untimeout", "shared_chat_delete",
];

/** Where an action's details go: its own member, a shared one, or none (emoteonly, slowoff, …). */
function moderateMemberOf(action) {
  if (/^(add|remove)_(blocked|permitted)_term$/.test(action)) return "automod_terms";
  if (action === "approve_unban_request" || action === "deny_unban_request") return "unban_request";
  return MODERATE_MEMBERS.includes(action) ? action : null;
}

export function createEventBuilders(world, now) {
  const access = worldAccess(world);
  const iso = () => new Date(now()).toISOString();
  const person = (id, prefix) => access.userTriple(id, prefix);
  const textFragments = (text) => [{ type: "text", text, cheermote: null, emote: null, mention: null }];

  return {
    /** channel.chat.message v1 */
    chatMessage({ broadcasterId = "1000", chatterId, text, messageId = randomUUID(), badges = [], color = "#1E90FF", fragments, reply = null }) {
      return {
        ...person(broadcasterId, "broadcaster_user"),
        ...person(chatterId, "chatter_user"),
        message_id: messageId,
        message: { text, fragments: fragments ?? textFragments(text) },
        color,
        badges,
        message_type: "text",
        cheer: null,
        reply,
        channel_points_custom_reward_id: null,
        source_broadcaster_user_id: null,
        source_broadcaster_user_login: null,
        source_broadcaster_user_name: null,
        source_message_id: null,
        source_badges: null,
      };
    },
    /** channel.chat.message_delete v1 */
    chatMessageDelete({ broadcasterId = "1000", targetUserId, messageId }) {
      return { ...person(broadcasterId, "broadcaster_user"), ...person(targetUserId, "target_user"), message_id: messageId };
    },
    /** automod.message.hold v2 */
    automodHold({ broadcasterId = "1000", userId, text, messageId = randomUUID(), category = "swearing", level = 4 }) {
      return {
        ...person(broadcasterId, "broadcaster_user"),
        ...person(userId, "user"),
        message_id: messageId,
        message: { text, fragments: textFragments(text) },
        held_at: iso(),
        reason: "automod",
        automod: { category, level, boundaries: [{ start_pos: 0, end_pos: Math.max(0, text.length - 1) }] },
        blocked_term: null,
      };
    },
    /** automod.message.update v2 */
    automodUpdate({ broadcasterId = "1000", userId, moderatorId = broadcasterId, text, messageId, status = "approved", category = "swearing", level = 4 }) {
      return {
        ...person(broadcasterId, "broadcaster_user"),
        ...person(userId, "user"),
        ...person(moderatorId, "moderator_user"),
        message_id: messageId,
        message: { text, fragments: textFragments(text) },
        status,
        held_at: iso(),
        reason: "automod",
        automod: { category, level, boundaries: [{ start_pos: 0, end_pos: Math.max(0, text.length - 1) }] },
        blocked_term: null,
      };
    },
    /** channel.ban v1; a duration in seconds makes it a timeout. */
    ban({ broadcasterId = "1000", userId, moderatorId = broadcasterId, reason = "", durationSeconds = null }) {
      return {
        ...person(userId, "user"),
        ...person(broadcasterId, "broadcaster_user"),
        ...person(moderatorId, "moderator_user"),
        reason,
        banned_at: iso(),
        ends_at: durationSeconds ? new Date(now() + durationSeconds * 1000).toISOString() : null,
        is_permanent: !durationSeconds,
      };
    },
    /**
     * channel.moderate v2: one action, its details in the member that action uses and every
     * other action member null. `details` holds the action's own fields beside the user's
     * (reason, expires_at, follow_duration_minutes, wait_time_seconds, viewer_count, …); the
     * term actions keep theirs in `automod_terms` and the unban request decisions in
     * `unban_request`, as Twitch sends them.
     */
    moderate({ broadcasterId = "1000", moderatorId = broadcasterId, action, userId = null, details = {} }) {
      const event = {
        ...person(broadcasterId, "broadcaster_user"),
        source_broadcaster_user_id: null,
        source_broadcaster_user_login: null,
        source_broadcaster_user_name: null,
        ...person(moderatorId, "moderator_user"),
        action,
        ...Object.fromEntries(MODERATE_MEMBERS.map((member) => [member, null])),
      };
      const member = moderateMemberOf(action);
      if (member) event[member] = { ...(userId ? person(userId, "user") : {}), ...details };
      return event;
    },
    /** channel.shield_mode.begin v1 */
    shieldModeBegin({ broadcasterId = "1000", moderatorId = broadcasterId, startedAt = iso() }) {
      return { ...person(broadcasterId, "broadcaster_user"), ...person(moderatorId, "moderator_user"), started_at: startedAt };
    },
    /** channel.shield_mode.end v1 */
    shieldModeEnd({ broadcasterId = "1000", moderatorId = broadcasterId, endedAt = iso() }) {
      return { ...person(broadcasterId, "broadcaster_user"), ...person(moderatorId, "moderator_user"), ended_at: endedAt };
    },
    /** channel.unban_request.create v1 */
    unbanRequestCreate({ broadcasterId = "1000", userId, text = "", id = randomUUID(), createdAt = iso() }) {
      return { id, ...person(broadcasterId, "broadcaster_user"), ...person(userId, "user"), text, created_at: createdAt };
    },
    /** channel.unban_request.resolve v1 */
    unbanRequestResolve({ broadcasterId = "1000", moderatorId = broadcasterId, userId, id, status = "approved", resolutionText = "" }) {
      return {
        id,
        ...person(broadcasterId, "broadcaster_user"),
        ...person(moderatorId, "moderator_user"),
        ...person(userId, "user"),
        resolution_text: resolutionText,
        status,
      };
    },
    /** channel.unban v1 */
    unban({ broadcasterId = "1000", userId, moderatorId = broadcasterId }) {
      return { ...person(userId, "user"), ...person(broadcasterId, "broadcaster_user"), ...person(moderatorId, "moderator_user") };
    },
  };
}
