// The Helix operations the dashboard uses, answering from the world record the way Twitch does:
// the same members, paging, totals, 204s and 404s, and the ID and role checks Twitch applies
// (moderator_id must be the token's user and a moderator of the channel, and so on).

import { HelixRejection } from "./helixValidation.mjs";
import { randomUUID } from "./world.mjs";

const reject = (status, message) => {
  throw new HelixRejection(status, message);
};

function encodeCursor(offset) {
  return Buffer.from(JSON.stringify({ o: offset })).toString("base64url");
}

function decodeCursor(cursor) {
  try {
    const offset = JSON.parse(Buffer.from(cursor, "base64url").toString("utf8")).o;
    if (Number.isInteger(offset) && offset >= 0) return offset;
  } catch {
    // falls through to the rejection below
  }
  return reject(400, "The cursor in the after parameter is not valid");
}

/** One page of `items` after the request's cursor, with Twitch's empty pagination at the end. */
export function paginate(items, query, defaultFirst = 20) {
  const first = query.get("first") ? Number(query.get("first")) : defaultFirst;
  const offset = query.get("after") ? decodeCursor(query.get("after")) : 0;
  const page = items.slice(offset, offset + first);
  const next = offset + first;
  return { data: page, pagination: next < items.length ? { cursor: encodeCursor(next) } : {} };
}

const TIER_POINTS = { 1000: 1, 2000: 2, 3000: 6 };

const UNBAN_REQUEST_STATUSES = ["pending", "approved", "denied", "acknowledged", "canceled"];

/** Twitch's bounds of a blocked term, in characters. */
const BLOCKED_TERM_MIN = 2;
const BLOCKED_TERM_MAX = 500;

/** The chat modes whose switching Twitch tells moderators of, with the action names it uses. */
const CHAT_MODE_ACTIONS = [
  { flag: "emote_mode", on: "emoteonly", off: "emoteonlyoff" },
  { flag: "follower_mode", on: "followers", off: "followersoff", value: "follower_mode_duration", detail: "follow_duration_minutes" },
  { flag: "slow_mode", on: "slow", off: "slowoff", value: "slow_mode_wait_time", detail: "wait_time_seconds" },
  { flag: "subscriber_mode", on: "subscribers", off: "subscribersoff" },
  { flag: "unique_chat_mode", on: "uniquechat", off: "uniquechatoff" },
];

/**
 * @param {{ world: any, access: any, now: () => number,
 *   onChatSent?: (sent: { messageId: string, broadcasterId: string, senderId: string, text: string }) => void,
 *   events: ReturnType<typeof import("./eventSubEvents.mjs").createEventBuilders>,
 *   notify?: (type: string, event: object) => void }} options
 */
export function createHelixEndpoints({ world, access, now, onChatSent = () => {}, events, notify = () => {} }) {
  const iso = () => new Date(now()).toISOString().replace(/\.\d{3}Z$/, "Z");
  // What Twitch tells the channel's subscribers after a write. The acting moderator is the one
  // the write names, which Twitch's checks hold to the token's user.
  const tellModerate = (broadcasterId, moderatorId, action, userId = null, details = {}) =>
    notify("channel.moderate", events.moderate({ broadcasterId, moderatorId, action, userId, details }));
  function tellUnban(broadcasterId, moderatorId, userId, wasTimeout) {
    notify("channel.unban", events.unban({ broadcasterId, userId, moderatorId }));
    tellModerate(broadcasterId, moderatorId, wasTimeout ? "untimeout" : "unban", userId);
  }

  function requireTokenUser(token, id, name) {
    if (!world.options.checkTokenUser) return;
    if (token.userId !== id) reject(401, `The ID in ${name} must match the user ID in the access token`);
  }
  function requireModerator(moderatorId, broadcasterId) {
    if (!world.options.checkTokenUser) return;
    if (!access.isModeratorOf(moderatorId, broadcasterId)) {
      reject(403, "The user in moderator_id is not one of the broadcaster's moderators");
    }
  }
  function requireUser(id, name = "user_id") {
    if (!access.findUser(id)) reject(400, `The ID in ${name} is not valid`);
  }
  /** Moderator operations: moderator_id is the token's user and moderates the channel. */
  function asModerator({ query, token }) {
    const broadcasterId = query.get("broadcaster_id");
    const moderatorId = query.get("moderator_id");
    requireTokenUser(token, moderatorId, "moderator_id");
    requireModerator(moderatorId, broadcasterId);
    return { broadcasterId, moderatorId };
  }
  function filterByUserIds(list, query) {
    const wanted = query.getAll("user_id");
    return wanted.length ? list.filter((id) => wanted.includes(id)) : list;
  }
  function streamFor(userId) {
    const live = world.streams[userId];
    if (!live) return null;
    const channel = access.channelFor(userId);
    return {
      id: live.id ?? `stream-${userId}`,
      ...access.userTriple(userId),
      game_id: channel.game_id,
      game_name: channel.game_name,
      type: "live",
      title: channel.title,
      viewer_count: 0,
      started_at: iso(),
      language: channel.broadcaster_language,
      thumbnail_url: `https://static-cdn.jtvnw.net/previews-ttv/live_user_${access.findUser(userId)?.login ?? userId}-{width}x{height}.jpg`,
      tag_ids: [],
      tags: channel.tags,
      is_mature: false,
      ...live,
    };
  }
  function chatSettingsAnswer(broadcasterId, moderatorId) {
    const settings = { ...access.chatSettingsFor(broadcasterId) };
    if (!moderatorId) {
      delete settings.non_moderator_chat_delay;
      delete settings.non_moderator_chat_delay_duration;
      return settings;
    }
    return { ...settings, moderator_id: moderatorId };
  }
  /** A timeout whose end has passed on the fake's clock no longer counts. */
  const isActive = (ban) => ban.end_time == null || Date.parse(ban.end_time) > now();
  function activeBan(broadcasterId, userId) {
    return (world.bans[broadcasterId] ?? []).find((entry) => entry.user_id === userId && isActive(entry)) ?? null;
  }
  function isBanned(broadcasterId, userId) {
    return activeBan(broadcasterId, userId) !== null;
  }
  /** Drops every entry of the user, the active one and expired timeouts alike. */
  function liftBans(broadcasterId, userId) {
    const bans = access.listFor("bans", broadcasterId);
    for (let index = bans.length - 1; index >= 0; index -= 1) {
      if (bans[index].user_id === userId) bans.splice(index, 1);
    }
  }
  function unbanRequestAnswer(entry) {
    return {
      id: entry.id,
      ...access.userTriple(entry.broadcaster_id, "broadcaster"),
      ...(entry.moderator_id ? access.userTriple(entry.moderator_id, "moderator") : { moderator_id: "", moderator_login: "", moderator_name: "" }),
      ...access.userTriple(entry.user_id),
      text: entry.text,
      status: entry.status,
      created_at: entry.created_at,
      resolved_at: entry.resolved_at,
      resolution_text: entry.resolution_text,
    };
  }

  /** One channel.moderate per mode switched, or per new wait or follow age of a mode left on. */
  function tellChatModeChanges(broadcasterId, moderatorId, before, after) {
    for (const mode of CHAT_MODE_ACTIONS) {
      const switched = Boolean(before[mode.flag]) !== Boolean(after[mode.flag]);
      const retuned = after[mode.flag] && mode.value && before[mode.value] !== after[mode.value];
      if (!switched && !retuned) continue;
      const details = after[mode.flag] && mode.detail ? { [mode.detail]: after[mode.value] } : {};
      tellModerate(broadcasterId, moderatorId, after[mode.flag] ? mode.on : mode.off, null, details);
    }
  }
  function shieldModeAnswer(broadcasterId) {
    const status = world.shieldMode[broadcasterId];
    if (!status?.moderator_id) {
      return { is_active: Boolean(status?.is_active), moderator_id: "", moderator_login: "", moderator_name: "", last_activated_at: "" };
    }
    return { is_active: status.is_active, ...access.userTriple(status.moderator_id, "moderator"), last_activated_at: status.last_activated_at };
  }
  // Counted as a person reads them, so an emoji is one character.
  const characterCount = (text) => [...text].length;

  return {
    "GET /chat/chatters"(request) {
      const { broadcasterId } = asModerator(request);
      const all = access.listFor("chatters", broadcasterId).map((id) => access.userTriple(id));
      return { status: 200, body: { ...paginate(all, request.query, 100), total: all.length } };
    },

    "GET /moderation/moderators"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      const list = filterByUserIds(access.listFor("moderators", broadcasterId), query).map((id) => access.userTriple(id));
      return { status: 200, body: paginate(list, query) };
    },

    "POST /moderation/moderators"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const userId = query.get("user_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      requireUser(userId);
      const moderators = access.listFor("moderators", broadcasterId);
      if (moderators.includes(userId)) reject(400, "The user in user_id is already a moderator in the broadcaster's chat room");
      if (isBanned(broadcasterId, userId)) reject(400, "The user in user_id is banned from the broadcaster's chat room");
      if (access.listFor("vips", broadcasterId).includes(userId)) {
        reject(422, "The user in user_id is a VIP. To make them a moderator, you must first remove them as a VIP");
      }
      moderators.push(userId);
      tellModerate(broadcasterId, token.userId, "mod", userId);
      return { status: 204 };
    },

    "DELETE /moderation/moderators"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const userId = query.get("user_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      const moderators = access.listFor("moderators", broadcasterId);
      const index = moderators.indexOf(userId);
      if (index < 0) reject(400, "The user in user_id is not a moderator in the broadcaster's chat room");
      moderators.splice(index, 1);
      tellModerate(broadcasterId, token.userId, "unmod", userId);
      return { status: 204 };
    },

    "GET /channels/vips"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      const list = filterByUserIds(access.listFor("vips", broadcasterId), query).map((id) => access.userTriple(id));
      return { status: 200, body: paginate(list, query) };
    },

    "POST /channels/vips"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const userId = query.get("user_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      if (!access.findUser(userId)) reject(404, "The ID in user_id was not found");
      const vips = access.listFor("vips", broadcasterId);
      if (vips.includes(userId)) reject(422, "The user in user_id is already a VIP");
      if (access.listFor("moderators", broadcasterId).includes(userId)) {
        reject(422, "The user in user_id is a moderator. To make them a VIP, you must first remove them as a moderator");
      }
      vips.push(userId);
      tellModerate(broadcasterId, token.userId, "vip", userId);
      return { status: 204 };
    },

    "DELETE /channels/vips"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const userId = query.get("user_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      if (!access.findUser(userId)) reject(404, "The ID in user_id was not found");
      const vips = access.listFor("vips", broadcasterId);
      const index = vips.indexOf(userId);
      if (index < 0) reject(422, "The user in user_id is not a VIP in the broadcaster's channel");
      vips.splice(index, 1);
      tellModerate(broadcasterId, token.userId, "unvip", userId);
      return { status: 204 };
    },

    "GET /channels/followers"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const all = [...access.listFor("followers", broadcasterId)].sort((a, b) => b.followed_at.localeCompare(a.followed_at));
      const total = all.length;
      // Without the scope, or for someone who does not moderate the channel, Twitch answers the
      // total alone.
      const mayList = token.scopes.includes("moderator:read:followers") && token.userId != null
        && access.isModeratorOf(token.userId, broadcasterId);
      if (!mayList) return { status: 200, body: { total, data: [], pagination: {} } };
      const wanted = query.get("user_id");
      const list = (wanted ? all.filter((entry) => entry.user_id === wanted) : all).map((entry) => ({
        ...access.userTriple(entry.user_id),
        followed_at: entry.followed_at,
      }));
      return { status: 200, body: { total, ...paginate(list, query) } };
    },

    "GET /subscriptions"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      const all = access.listFor("subscriptions", broadcasterId);
      const wanted = query.getAll("user_id");
      const list = (wanted.length ? all.filter((entry) => wanted.includes(entry.user_id)) : all).map((entry) => ({
        ...access.userTriple(broadcasterId, "broadcaster"),
        ...access.userTriple(entry.gifter_id ?? "", "gifter"),
        is_gift: Boolean(entry.is_gift),
        plan_name: entry.plan_name ?? "",
        tier: entry.tier ?? "1000",
        ...access.userTriple(entry.user_id),
      }));
      const points = all.reduce((sum, entry) => sum + (TIER_POINTS[entry.tier ?? "1000"] ?? 0), 0);
      return { status: 200, body: { ...paginate(list, query), total: all.length, points } };
    },

    "GET /chat/settings"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      const moderatorId = query.get("moderator_id");
      if (moderatorId) {
        requireTokenUser(token, moderatorId, "moderator_id");
      }
      const privileged = moderatorId && access.isModeratorOf(moderatorId, broadcasterId);
      return { status: 200, body: { data: [chatSettingsAnswer(broadcasterId, privileged ? moderatorId : null)] } };
    },

    "PATCH /chat/settings"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const changes = request.body ?? {};
      if (changes.slow_mode_wait_time != null && (changes.slow_mode_wait_time < 3 || changes.slow_mode_wait_time > 120)) {
        reject(400, "The value in slow_mode_wait_time must be from 3 through 120");
      }
      if (changes.follower_mode_duration != null && (changes.follower_mode_duration < 0 || changes.follower_mode_duration > 129600)) {
        reject(400, "The value in follower_mode_duration must be from 0 through 129600");
      }
      const settings = access.chatSettingsFor(broadcasterId);
      const before = { ...settings };
      Object.assign(settings, changes);
      if (changes.slow_mode === true && changes.slow_mode_wait_time == null && settings.slow_mode_wait_time == null) settings.slow_mode_wait_time = 30;
      if (changes.slow_mode === false) settings.slow_mode_wait_time = null;
      if (changes.follower_mode === true && changes.follower_mode_duration == null && settings.follower_mode_duration == null) settings.follower_mode_duration = 0;
      if (changes.follower_mode === false) settings.follower_mode_duration = null;
      if (changes.non_moderator_chat_delay === false) settings.non_moderator_chat_delay_duration = null;
      tellChatModeChanges(broadcasterId, moderatorId, before, settings);
      return { status: 200, body: { data: [chatSettingsAnswer(broadcasterId, moderatorId)] } };
    },

    "GET /streams"({ query }) {
      const ids = query.getAll("user_id");
      const logins = query.getAll("user_login").map((login) => login.toLowerCase());
      const games = query.getAll("game_id");
      const languages = query.getAll("language");
      const streams = Object.keys(world.streams)
        .map(streamFor)
        .filter(Boolean)
        .filter((stream) => (!ids.length && !logins.length) || ids.includes(stream.user_id) || logins.includes(stream.user_login))
        .filter((stream) => !games.length || games.includes(stream.game_id))
        .filter((stream) => !languages.length || languages.includes(stream.language))
        .sort((a, b) => b.viewer_count - a.viewer_count);
      return { status: 200, body: paginate(streams, query) };
    },

    "GET /channels"({ query }) {
      const data = query
        .getAll("broadcaster_id")
        .filter((id) => access.findUser(id))
        .map((id) => {
          const { broadcaster_id: _ignored, ...channel } = access.channelFor(id);
          return { ...access.userTriple(id, "broadcaster"), ...channel };
        });
      return { status: 200, body: { data } };
    },

    "PATCH /channels"({ query, token, body }) {
      const broadcasterId = query.get("broadcaster_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      const changes = body ?? {};
      if (Object.keys(changes).length === 0) reject(400, "The request must update at least one field");
      if (changes.title === "") reject(400, "The title field may not contain an empty string");
      let game = null;
      if (changes.game_id !== undefined && changes.game_id !== "" && changes.game_id !== "0") {
        game = world.games.find((entry) => entry.id === changes.game_id);
        if (!game) reject(400, "The ID in game_id is not valid");
      }
      if (changes.tags) {
        if (changes.tags.length > 10) reject(400, "The list in tags may contain at most 10 tags");
        const bad = changes.tags.find((tag) => tag.length === 0 || tag.length > 25 || !/^[\p{L}\p{N}]+$/u.test(tag));
        if (bad !== undefined) reject(400, `The tag "${bad}" is not valid: a tag has at most 25 characters and no spaces or special characters`);
        // Twitch's moderation check refuses the whole update and names the tags it failed.
        const refusedWords = new Set(world.refusedTags.map((tag) => tag.toLowerCase()));
        const refused = changes.tags.filter((tag) => refusedWords.has(tag.toLowerCase()));
        if (refused.length > 0) reject(400, `One or more tags failed a moderation check: [${refused.join(", ")}]`);
      }
      const channel = access.channelFor(broadcasterId);
      for (const name of ["title", "broadcaster_language", "delay", "is_branded_content", "tags"]) {
        if (changes[name] !== undefined) channel[name] = changes[name];
      }
      if (changes.game_id !== undefined) {
        channel.game_id = game ? game.id : "";
        channel.game_name = game ? game.name : "";
      }
      for (const label of changes.content_classification_labels ?? []) {
        const labels = new Set(channel.content_classification_labels);
        if (label.is_enabled) labels.add(label.id);
        else labels.delete(label.id);
        channel.content_classification_labels = [...labels];
      }
      return { status: 204 };
    },

    "GET /users"({ query, token }) {
      const ids = query.getAll("id");
      const logins = query.getAll("login").map((login) => login.toLowerCase());
      if (ids.length + logins.length > 100) reject(400, "The request may ask for at most 100 users");
      if (!ids.length && !logins.length) {
        if (token.userId == null) reject(400, "Missing required parameter \"id\" or \"login\"");
        return { status: 200, body: { data: [access.findUser(token.userId)].filter(Boolean) } };
      }
      const data = world.users.filter((user) => ids.includes(user.id) || logins.includes(user.login));
      return { status: 200, body: { data } };
    },

    "GET /search/categories"({ query }) {
      const needle = query.get("query").toLowerCase();
      const matches = world.games
        .filter((game) => game.name.toLowerCase().includes(needle))
        .map(({ id, name, box_art_url }) => ({ box_art_url, name, id }));
      return { status: 200, body: paginate(matches, query) };
    },

    "GET /games"({ query }) {
      const ids = query.getAll("id");
      const names = query.getAll("name");
      const igdb = query.getAll("igdb_id");
      if (!ids.length && !names.length && !igdb.length) reject(400, "Missing required parameter \"id\", \"name\" or \"igdb_id\"");
      const data = world.games.filter((game) => ids.includes(game.id) || names.includes(game.name) || igdb.includes(game.igdb_id));
      return { status: 200, body: { data } };
    },

    "POST /raids"({ query, token }) {
      const from = query.get("from_broadcaster_id");
      const to = query.get("to_broadcaster_id");
      requireTokenUser(token, from, "from_broadcaster_id");
      if (from === to) reject(400, "The broadcaster may not raid themselves");
      if (!access.findUser(to)) reject(404, "The targeted channel was not found");
      if (world.raids[from]) reject(409, "The broadcaster is already in the process of raiding another channel");
      world.raids[from] = { to_broadcaster_id: to, created_at: iso(), is_mature: false };
      return { status: 200, body: { data: [{ created_at: world.raids[from].created_at, is_mature: false }] } };
    },

    "DELETE /raids"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      requireTokenUser(token, broadcasterId, "broadcaster_id");
      if (!world.raids[broadcasterId]) reject(404, "The broadcaster doesn't have a pending raid to cancel");
      delete world.raids[broadcasterId];
      return { status: 204 };
    },

    "POST /moderation/bans"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const { user_id: userId, duration, reason } = request.body.data;
      requireUser(userId);
      if (userId === broadcasterId) reject(400, "The user specified in the user_id field may not be banned");
      if (duration !== undefined && (duration < 1 || duration > 1209600)) reject(400, "The value in the duration field is not valid");
      if (reason !== undefined && reason.length > 500) reject(400, "The text in the reason field is too long");
      // A new timeout replaces a running one and a ban turns it permanent; only a permanent ban
      // stands in the way.
      if (activeBan(broadcasterId, userId)?.end_time === null) reject(400, "The user specified in the user_id field is already banned");
      liftBans(broadcasterId, userId);
      const ban = {
        broadcaster_id: broadcasterId,
        moderator_id: moderatorId,
        user_id: userId,
        created_at: iso(),
        end_time: duration ? new Date(now() + duration * 1000).toISOString().replace(/\.\d{3}Z$/, "Z") : null,
      };
      access.listFor("bans", broadcasterId).push({ ...ban, reason: reason ?? "" });
      notify("channel.ban", {
        ...events.ban({ broadcasterId, userId, moderatorId, reason: reason ?? "", durationSeconds: duration ?? null }),
        ends_at: ban.end_time,
      });
      tellModerate(broadcasterId, moderatorId, duration ? "timeout" : "ban", userId,
        duration ? { reason: reason ?? "", expires_at: ban.end_time } : { reason: reason ?? "" });
      return { status: 200, body: { data: [ban] } };
    },

    "DELETE /moderation/bans"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const userId = request.query.get("user_id");
      const lifted = activeBan(broadcasterId, userId);
      if (!lifted) reject(400, "The user specified in the user_id field is not banned");
      liftBans(broadcasterId, userId);
      tellUnban(broadcasterId, moderatorId, userId, lifted.end_time !== null);
      return { status: 204 };
    },

    /** The channel's moderators may read it too; newest ban first, as Twitch lists them. */
    "GET /moderation/banned"({ query, token }) {
      const broadcasterId = query.get("broadcaster_id");
      if (world.options.checkTokenUser && !access.isModeratorOf(token.userId, broadcasterId)) {
        reject(401, "The ID in broadcaster_id must match the user ID in the access token");
      }
      const wanted = query.getAll("user_id");
      const list = (world.bans[broadcasterId] ?? [])
        .filter((entry) => isActive(entry) && (!wanted.length || wanted.includes(entry.user_id)))
        .reverse()
        .map((entry) => ({
          ...access.userTriple(entry.user_id),
          expires_at: entry.end_time ?? "",
          created_at: entry.created_at,
          reason: entry.reason,
          ...access.userTriple(entry.moderator_id, "moderator"),
        }));
      return { status: 200, body: paginate(list, query) };
    },

    "GET /moderation/unban_requests"(request) {
      const { broadcasterId } = asModerator(request);
      const { query } = request;
      const status = query.get("status");
      if (!UNBAN_REQUEST_STATUSES.includes(status)) {
        reject(400, `The parameter "status" was malformed: the value must be one of ${UNBAN_REQUEST_STATUSES.join(", ")}`);
      }
      const userId = query.get("user_id");
      const list = (world.unbanRequests[broadcasterId] ?? [])
        .filter((entry) => entry.status === status && (!userId || entry.user_id === userId))
        .map(unbanRequestAnswer);
      return { status: 200, body: paginate(list, query) };
    },

    "PATCH /moderation/unban_requests"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const { query } = request;
      const status = query.get("status");
      if (status !== "approved" && status !== "denied") {
        reject(400, "The parameter \"status\" was malformed: the value must be one of approved, denied");
      }
      const resolution = query.get("resolution_text");
      if (resolution !== null && resolution.length > 500) reject(400, "The text in resolution_text is too long");
      const entry = (world.unbanRequests[broadcasterId] ?? []).find((candidate) => candidate.id === query.get("unban_request_id"));
      if (!entry) reject(404, "The unban request specified in unban_request_id was not found");
      if (entry.status !== "pending") reject(400, "The unban request has already been resolved");
      Object.assign(entry, { status, moderator_id: moderatorId, resolved_at: iso(), resolution_text: resolution ?? "" });
      const lifted = status === "approved" ? activeBan(broadcasterId, entry.user_id) : null;
      if (status === "approved") liftBans(broadcasterId, entry.user_id);
      notify("channel.unban_request.resolve", events.unbanRequestResolve({
        broadcasterId, moderatorId, userId: entry.user_id, id: entry.id, status, resolutionText: entry.resolution_text,
      }));
      tellModerate(broadcasterId, moderatorId, `${status === "approved" ? "approve" : "deny"}_unban_request`, entry.user_id, {
        is_approved: status === "approved",
        moderator_message: entry.resolution_text,
      });
      if (lifted) tellUnban(broadcasterId, moderatorId, entry.user_id, lifted.end_time !== null);
      return { status: 200, body: { data: [unbanRequestAnswer(entry)] } };
    },

    "POST /chat/messages"({ token, body }) {
      requireTokenUser(token, body.sender_id, "sender_id");
      if (!access.findUser(body.broadcaster_id)) reject(400, "The ID in broadcaster_id is not valid");
      if (body.message.length === 0 || body.message.length > 500) reject(400, "The message must be from 1 through 500 characters");
      const messageId = randomUUID();
      const dropped = world.chatDropReason ?? (isBanned(body.broadcaster_id, body.sender_id)
        ? { code: "user_banned", message: "You are permanently banned from talking in this channel." }
        : null);
      world.sentMessages.push({ message_id: messageId, ...body, is_sent: !dropped });
      if (!dropped) {
        world.chatLog.push({ message_id: messageId, broadcaster_user_id: body.broadcaster_id, chatter_user_id: body.sender_id, text: body.message });
        onChatSent({ messageId, broadcasterId: body.broadcaster_id, senderId: body.sender_id, text: body.message });
      }
      const answer = dropped ? { message_id: "", is_sent: false, drop_reason: dropped } : { message_id: messageId, is_sent: true };
      return { status: 200, body: { data: [answer] } };
    },

    "DELETE /moderation/chat"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const messageId = request.query.get("message_id");
      const line = messageId
        ? world.chatLog.find((entry) => entry.message_id === messageId && entry.broadcaster_user_id === broadcasterId)
        : null;
      if (messageId && !line) reject(404, "The ID in message_id was not found");
      world.deletedMessages.push({ broadcaster_id: broadcasterId, moderator_id: moderatorId, message_id: messageId });
      if (line) {
        notify("channel.chat.message_delete", events.chatMessageDelete({ broadcasterId, targetUserId: line.chatter_user_id, messageId }));
        tellModerate(broadcasterId, moderatorId, "delete", line.chatter_user_id, { message_id: messageId, message_body: line.text });
      } else {
        // Without a message ID the whole chat is cleared.
        notify("channel.chat.clear", access.userTriple(broadcasterId, "broadcaster_user"));
        tellModerate(broadcasterId, moderatorId, "clear");
      }
      return { status: 204 };
    },

    "POST /moderation/warnings"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const { user_id: userId, reason } = request.body.data;
      requireUser(userId);
      if (reason.length > 500) reject(400, "The text in the reason field is too long");
      const warning = { broadcaster_id: broadcasterId, user_id: userId, moderator_id: moderatorId, reason };
      world.warnings.push(warning);
      tellModerate(broadcasterId, moderatorId, "warn", userId, { reason, chat_rules_cited: null });
      return { status: 200, body: { data: [warning] } };
    },

    "POST /moderation/automod/message"({ token, body }) {
      requireTokenUser(token, body.user_id, "user_id");
      const held = world.heldMessages.find((entry) => entry.message_id === body.msg_id);
      if (!held) reject(404, "The message specified in the msg_id field was not found");
      requireModerator(body.user_id, held.broadcaster_user_id);
      world.heldMessages.splice(world.heldMessages.indexOf(held), 1);
      world.automodDecisions.push({ msg_id: body.msg_id, action: body.action, user_id: body.user_id });
      return { status: 204 };
    },

    "GET /moderation/shield_mode"(request) {
      const { broadcasterId } = asModerator(request);
      return { status: 200, body: { data: [shieldModeAnswer(broadcasterId)] } };
    },

    /** The moderator and time of the last activation stay after Shield Mode is turned off, as Twitch answers them. */
    "PUT /moderation/shield_mode"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const active = request.body.is_active;
      const status = world.shieldMode[broadcasterId] ?? { is_active: false, moderator_id: "", last_activated_at: "" };
      const switched = status.is_active !== active;
      if (active && switched) Object.assign(status, { moderator_id: moderatorId, last_activated_at: iso() });
      status.is_active = active;
      world.shieldMode[broadcasterId] = status;
      if (switched) {
        notify(active ? "channel.shield_mode.begin" : "channel.shield_mode.end",
          active ? events.shieldModeBegin({ broadcasterId, moderatorId }) : events.shieldModeEnd({ broadcasterId, moderatorId }));
      }
      return { status: 200, body: { data: [shieldModeAnswer(broadcasterId)] } };
    },

    "GET /moderation/blocked_terms"(request) {
      const { broadcasterId } = asModerator(request);
      return { status: 200, body: paginate(access.listFor("blockedTerms", broadcasterId), request.query) };
    },

    /** Adding a term the list already holds, in any letter case, answers the stored one. */
    "POST /moderation/blocked_terms"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const { text } = request.body;
      const length = characterCount(text);
      if (length < BLOCKED_TERM_MIN || length > BLOCKED_TERM_MAX) {
        reject(400, "The length of the term in the text field is either too short or too long");
      }
      const terms = access.listFor("blockedTerms", broadcasterId);
      const existing = terms.find((term) => term.text.toLowerCase() === text.toLowerCase());
      if (existing) return { status: 200, body: { data: [existing] } };
      const term = {
        id: randomUUID(),
        broadcaster_id: broadcasterId,
        moderator_id: moderatorId,
        text,
        created_at: iso(),
        updated_at: iso(),
        expires_at: null,
      };
      terms.push(term);
      tellModerate(broadcasterId, moderatorId, "add_blocked_term", null, { action: "add", list: "blocked", terms: [text], from_automod: false });
      return { status: 200, body: { data: [term] } };
    },

    /** Twitch answers 204 for an ID it does not know, too. */
    "DELETE /moderation/blocked_terms"(request) {
      const { broadcasterId, moderatorId } = asModerator(request);
      const terms = access.listFor("blockedTerms", broadcasterId);
      const index = terms.findIndex((term) => term.id === request.query.get("id"));
      if (index >= 0) {
        const [removed] = terms.splice(index, 1);
        tellModerate(broadcasterId, moderatorId, "remove_blocked_term", null, {
          action: "remove", list: "blocked", terms: [removed.text], from_automod: false,
        });
      }
      return { status: 204 };
    },

    "GET /moderation/channels"({ query, token }) {
      const userId = query.get("user_id");
      requireTokenUser(token, userId, "user_id");
      const channels = Object.entries(world.moderators)
        .filter(([, moderators]) => moderators.includes(userId))
        .map(([broadcasterId]) => access.userTriple(broadcasterId, "broadcaster"))
        .sort((a, b) => a.broadcaster_login.localeCompare(b.broadcaster_login));
      return { status: 200, body: paginate(channels, query) };
    },

    "GET /content_classification_labels"() {
      return { status: 200, body: { data: world.contentClassificationLabels } };
    },

    /** Not a Helix operation; served only when a test opts in, since Twitch has no such read. */
    "GET /raids"({ query }) {
      const raid = world.raids[query.get("from_broadcaster_id")];
      if (!raid) return { status: 200, body: { data: [] } };
      const target = access.userTriple(raid.to_broadcaster_id, "to_broadcaster");
      const viewerCount = world.streams[query.get("from_broadcaster_id")]?.viewer_count ?? 0;
      return { status: 200, body: { data: [{ ...target, viewer_count: viewerCount, created_at: raid.created_at }] } };
    },
  };
}
