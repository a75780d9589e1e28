// Twitch's EventSub WebSocket endpoint on loopback, and the Helix subscription requests that
// bind subscriptions to its sessions. Frames, close codes and the reconnect hand-over follow
// Twitch's WebSocket transport.

import { createServer } from "node:http";
import { clearTimeout as clearRealTimeout, setTimeout as realSetTimeout } from "node:timers";
import { WebSocketServer } from "ws";
import { HelixRejection } from "./helixValidation.mjs";
import { randomToken, randomUUID } from "./world.mjs";

/** The close codes of Twitch's WebSocket transport with the reason Twitch gives. */
export const CLOSE_REASONS = {
  4000: "Internal server error",
  4001: "Client sent inbound traffic",
  4002: "Client failed ping-pong",
  4003: "Connection unused",
  4004: "Reconnect grace time expired",
  4005: "Network timeout",
  4006: "Network error",
  4007: "Invalid reconnect",
};

/** What `channel.moderate` asks besides the warnings: each pair by either of its scopes. */
const MODERATE_SCOPE_GROUPS = [
  ["moderator:read:blocked_terms", "moderator:manage:blocked_terms"],
  ["moderator:read:chat_settings", "moderator:manage:chat_settings"],
  ["moderator:read:unban_requests", "moderator:manage:unban_requests"],
  ["moderator:read:banned_users", "moderator:manage:banned_users"],
  ["moderator:read:chat_messages", "moderator:manage:chat_messages"],
  ["moderator:read:moderators"],
  ["moderator:read:vips"],
];

/** A version 1 type for the channel's moderators: the token's user moderates it, holding one of `scopes`. */
const moderatorRule = (scopes) => ({
  versions: ["1"],
  condition: ["broadcaster_user_id", "moderator_user_id"],
  scopes,
  tokenUser: "moderator_user_id",
  moderates: true,
});

/**
 * The subscription types the fake checks as Twitch does, with what Twitch asks of each: versions,
 * condition members, the scope, and which condition member must be the token's own user.
 */
export const SUBSCRIPTION_RULES = {
  "channel.chat.message": { versions: ["1"], condition: ["broadcaster_user_id", "user_id"], scopes: ["user:read:chat"], tokenUser: "user_id" },
  "channel.chat.message_delete": { versions: ["1"], condition: ["broadcaster_user_id", "user_id"], scopes: ["user:read:chat"], tokenUser: "user_id" },
  "automod.message.hold": { versions: ["1", "2"], condition: ["broadcaster_user_id", "moderator_user_id"], scopes: ["moderator:manage:automod"], tokenUser: "moderator_user_id", moderates: true },
  "automod.message.update": { versions: ["1", "2"], condition: ["broadcaster_user_id", "moderator_user_id"], scopes: ["moderator:manage:automod"], tokenUser: "moderator_user_id", moderates: true },
  "channel.ban": { versions: ["1"], condition: ["broadcaster_user_id"], scopes: ["channel:moderate"], tokenUser: "broadcaster_user_id" },
  "channel.unban": { versions: ["1"], condition: ["broadcaster_user_id"], scopes: ["channel:moderate"], tokenUser: "broadcaster_user_id" },
  // Every group must be granted, each by one of its scopes; version 2 adds the warnings.
  "channel.moderate": {
    versions: ["1", "2"],
    condition: ["broadcaster_user_id", "moderator_user_id"],
    scopeGroups: {
      1: MODERATE_SCOPE_GROUPS,
      2: [...MODERATE_SCOPE_GROUPS, ["moderator:read:warnings", "moderator:manage:warnings"]],
    },
    tokenUser: "moderator_user_id",
    moderates: true,
  },
  "channel.unban_request.create": moderatorRule(["moderator:read:unban_requests", "moderator:manage:unban_requests"]),
  "channel.unban_request.resolve": moderatorRule(["moderator:read:unban_requests", "moderator:manage:unban_requests"]),
  "channel.shield_mode.begin": moderatorRule(["moderator:read:shield_mode", "moderator:manage:shield_mode"]),
  "channel.shield_mode.end": moderatorRule(["moderator:read:shield_mode", "moderator:manage:shield_mode"]),
};

const reject = (status, message) => {
  throw new HelixRejection(status, message);
};

function subscriptionView(subscription) {
  const { clientId: _client, userId: _user, ...view } = subscription;
  return structuredClone(view);
}

export async function startEventSubService({ port, world, access, now, knownTypes }) {
  const iso = () => new Date(now()).toISOString();
  /** Every session ever opened, newest last; closed ones stay with their final status. */
  const sessions = [];
  const tickets = new Map();
  let silenced = false;

  const server = createServer((_request, response) => {
    response.writeHead(404);
    response.end();
  });
  const sockets = new WebSocketServer({ noServer: true });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port ?? 0, "127.0.0.1", () => resolve(undefined));
  });
  const baseUrl = `ws://127.0.0.1:${/** @type {import("node:net").AddressInfo} */ (server.address()).port}`;

  function send(session, socket, messageType, payload, extraMetadata = {}) {
    if (socket.readyState !== socket.OPEN) return false;
    const frame = {
      metadata: { message_id: randomUUID(), message_type: messageType, message_timestamp: iso(), ...extraMetadata },
      payload,
    };
    socket.send(JSON.stringify(frame));
    if (socket === session.socket) scheduleKeepalive(session);
    return true;
  }

  function scheduleKeepalive(session) {
    clearRealTimeout(session.keepaliveTimer);
    if (session.status !== "connected") return;
    session.keepaliveTimer = realSetTimeout(() => {
      if (!silenced && session.status === "connected") send(session, session.socket, "session_keepalive", {});
      else scheduleKeepalive(session);
    }, session.keepaliveSeconds * 1000);
  }

  function sessionSubscriptions(session) {
    return world.eventSubSubscriptions.filter((entry) => entry.transport.session_id === session.id);
  }

  function endSession(session) {
    session.status = "disconnected";
    clearRealTimeout(session.keepaliveTimer);
    clearRealTimeout(session.unusedTimer);
    clearRealTimeout(session.graceTimer);
    for (const subscription of sessionSubscriptions(session)) {
      if (subscription.status === "enabled") {
        subscription.status = "websocket_disconnected";
        subscription.transport.disconnected_at = iso();
      }
    }
  }

  function closeSocket(socket, code) {
    if (socket.readyState === socket.OPEN || socket.readyState === socket.CONNECTING) {
      socket.close(code, CLOSE_REASONS[code] ?? "");
    }
  }

  function welcome(session) {
    send(session, session.socket, "session_welcome", {
      session: {
        id: session.id,
        status: "connected",
        connected_at: session.connectedAt,
        keepalive_timeout_seconds: session.keepaliveSeconds,
        reconnect_url: null,
        recovery_url: null,
      },
    });
  }

  function watchSocket(session, socket) {
    socket.on("message", () => {
      // Twitch closes a connection whose client sends anything but pongs.
      closeSocket(socket, 4001);
    });
    socket.on("close", () => {
      if (socket === session.socket) endSession(session);
      if (socket === session.previousSocket) session.previousSocket = null;
    });
  }

  function openSession(socket, url) {
    const asked = Number(url.searchParams.get("keepalive_timeout_seconds"));
    const keepaliveSeconds = asked >= 10 && asked <= 600 ? asked : world.options.keepaliveSeconds;
    const session = {
      id: `${randomUUID()}`,
      status: "connected",
      keepaliveSeconds,
      connectedAt: iso(),
      socket,
      previousSocket: /** @type {import("ws").WebSocket | null} */ (null),
      keepaliveTimer: /** @type {NodeJS.Timeout | null} */ (null),
      unusedTimer: /** @type {NodeJS.Timeout | null} */ (null),
      graceTimer: /** @type {NodeJS.Timeout | null} */ (null),
    };
    sessions.push(session);
    watchSocket(session, socket);
    welcome(session);
    if (world.options.unusedSessionSeconds > 0) {
      session.unusedTimer = realSetTimeout(() => {
        if (sessionSubscriptions(session).length === 0) closeSocket(session.socket, 4003);
      }, world.options.unusedSessionSeconds * 1000);
    }
  }

  function resumeSession(socket, url) {
    const ticket = tickets.get(url.searchParams.get("ticket") ?? "");
    const session = ticket && sessions.find((entry) => entry.id === ticket.sessionId);
    if (!session || session.status !== "reconnecting") {
      closeSocket(socket, 4007);
      return;
    }
    tickets.delete(url.searchParams.get("ticket"));
    session.previousSocket = session.socket;
    session.socket = socket;
    session.status = "connected";
    session.connectedAt = iso();
    watchSocket(session, socket);
    for (const subscription of sessionSubscriptions(session)) subscription.transport.connected_at = session.connectedAt;
    welcome(session);
    // The old connection is the client's to close now; one it forgets is closed at the end of
    // the grace time.
    clearRealTimeout(session.graceTimer);
    const previous = session.previousSocket;
    session.graceTimer = realSetTimeout(() => closeSocket(previous, 4004), world.options.reconnectGraceSeconds * 1000);
  }

  server.on("upgrade", (request, socket, head) => {
    const url = new URL(request.url ?? "/", baseUrl.replace("ws:", "http:"));
    if (url.pathname !== "/ws" && url.pathname !== "/ws-reconnect") {
      socket.end("HTTP/1.1 404 Not Found\r\n\r\n");
      return;
    }
    sockets.handleUpgrade(request, socket, head, (webSocket) => {
      if (url.pathname === "/ws") openSession(webSocket, url);
      else resumeSession(webSocket, url);
    });
  });

  // A session being moved by a reconnect still delivers on its old socket until the new one is welcomed.
  const live = () => sessions.filter((session) => session.status !== "disconnected");
  const pick = (sessionId) => (sessionId ? sessions.filter((session) => session.id === sessionId) : live());

  /** POST /helix/eventsub/subscriptions, after the common Helix checks of headers and body. */
  function createSubscription({ token, body }) {
    const known = knownTypes.includes(body.type);
    if (!known) reject(400, `The type "${body.type}" is not a subscription type`);
    const rule = SUBSCRIPTION_RULES[body.type];
    if (rule && !rule.versions.includes(body.version)) {
      reject(400, `The combination of values in the type and version fields is not valid`);
    }
    if (body.transport.method !== "websocket") reject(400, "This transport needs an app access token; user tokens subscribe over websocket");
    const session = sessions.find((entry) => entry.id === body.transport.session_id);
    if (!body.transport.session_id || !session || session.status === "disconnected") {
      reject(400, "websocket transport session does not exist or has already disconnected");
    }
    if (rule) {
      for (const name of rule.condition) {
        if (typeof body.condition[name] !== "string" || body.condition[name] === "") reject(400, `The condition is missing "${name}"`);
      }
      const unknown = Object.keys(body.condition).find((name) => !rule.condition.includes(name));
      if (unknown) reject(400, `The condition member "${unknown}" is not valid for ${body.type}`);
      const groups = rule.scopeGroups ? rule.scopeGroups[body.version] : [rule.scopes];
      if (!groups.every((group) => group.some((scope) => token.scopes.includes(scope)))) {
        reject(403, "subscription missing proper authorization");
      }
      if (world.options.checkTokenUser) {
        if (token.userId !== body.condition[rule.tokenUser]) reject(403, "subscription missing proper authorization");
        if (rule.moderates && !access.isModeratorOf(token.userId, body.condition.broadcaster_user_id)) {
          reject(403, "subscription missing proper authorization");
        }
      }
    }
    const duplicate = sessionSubscriptions(session).some(
      (entry) => entry.status === "enabled" && entry.type === body.type && entry.version === body.version
        && JSON.stringify(entry.condition) === JSON.stringify(body.condition),
    );
    if (duplicate) reject(409, "subscription already exists");
    const subscription = {
      id: randomUUID(),
      status: "enabled",
      type: body.type,
      version: body.version,
      condition: { ...body.condition },
      created_at: iso(),
      transport: { method: "websocket", session_id: session.id, connected_at: session.connectedAt },
      cost: 0,
      clientId: token.clientId,
      userId: token.userId,
    };
    world.eventSubSubscriptions.push(subscription);
    clearRealTimeout(session.unusedTimer);
    const mine = world.eventSubSubscriptions.filter((entry) => entry.clientId === token.clientId && entry.status === "enabled");
    return { status: 202, body: { data: [subscriptionView(subscription)], total: mine.length, total_cost: 0, max_total_cost: 10 } };
  }

  function listSubscriptions({ query, token }) {
    const filters = ["status", "type", "user_id", "subscription_id"].filter((name) => query.get(name));
    if (filters.length > 1) reject(400, "Specify at most one of status, type, user_id and subscription_id");
    const list = world.eventSubSubscriptions
      .filter((entry) => entry.clientId === token.clientId)
      .filter((entry) => !query.get("status") || entry.status === query.get("status"))
      .filter((entry) => !query.get("type") || entry.type === query.get("type"))
      .filter((entry) => !query.get("subscription_id") || entry.id === query.get("subscription_id"))
      .filter((entry) => !query.get("user_id") || Object.values(entry.condition).includes(query.get("user_id")));
    return { status: 200, body: { data: list.map(subscriptionView), total: list.length, total_cost: 0, max_total_cost: 10, pagination: {} } };
  }

  function deleteSubscription({ query, token }) {
    const index = world.eventSubSubscriptions.findIndex((entry) => entry.id === query.get("id") && entry.clientId === token.clientId);
    if (index < 0) reject(404, "The subscription was not found");
    world.eventSubSubscriptions.splice(index, 1);
    return { status: 204 };
  }

  function conditionMatches(condition, event) {
    return ["broadcaster_user_id"].every((name) => !(name in condition) || !(name in event) || condition[name] === event[name]);
  }

  /** What happened at Twitch besides the notification: chat lines exist, held messages wait. */
  function recordEvent(type, event) {
    if (type === "channel.chat.message") {
      world.chatLog.push({ message_id: event.message_id, broadcaster_user_id: event.broadcaster_user_id, chatter_user_id: event.chatter_user_id, text: event.message?.text ?? "" });
    }
    if (type === "automod.message.hold") {
      world.heldMessages.push({ message_id: event.message_id, broadcaster_user_id: event.broadcaster_user_id, user_id: event.user_id });
    }
  }

  const control = {
    url: `${baseUrl}/ws`,
    get sessions() {
      return sessions.map((session) => ({
        id: session.id,
        status: session.status,
        keepaliveSeconds: session.keepaliveSeconds,
        connectedAt: session.connectedAt,
        subscriptions: sessionSubscriptions(session).map(subscriptionView),
      }));
    },
    sendNotification(type, event, /** @type {{ sessionId?: string }} */ { sessionId } = {}) {
      recordEvent(type, event);
      let sent = 0;
      for (const session of pick(sessionId)) {
        for (const subscription of sessionSubscriptions(session)) {
          if (subscription.status !== "enabled" || subscription.type !== type || !conditionMatches(subscription.condition, event)) continue;
          const delivered = send(session, session.socket, "notification", { subscription: subscriptionView(subscription), event }, {
            subscription_type: type,
            subscription_version: subscription.version,
          });
          if (delivered) sent += 1;
        }
      }
      return sent;
    },
    sendKeepalive(/** @type {{ sessionId?: string }} */ { sessionId } = {}) {
      for (const session of pick(sessionId)) send(session, session.socket, "session_keepalive", {});
    },
    sendRaw(text, /** @type {{ sessionId?: string }} */ { sessionId } = {}) {
      for (const session of pick(sessionId)) session.socket.send(text);
    },
    reconnect(/** @type {{ sessionId?: string }} */ { sessionId } = {}) {
      const urls = [];
      for (const session of pick(sessionId)) {
        const ticket = randomToken(24);
        tickets.set(ticket, { sessionId: session.id });
        const reconnectUrl = `${baseUrl}/ws-reconnect?ticket=${ticket}`;
        send(session, session.socket, "session_reconnect", {
          session: {
            id: session.id,
            status: "reconnecting",
            keepalive_timeout_seconds: null,
            reconnect_url: reconnectUrl,
            connected_at: session.connectedAt,
            recovery_url: null,
          },
        });
        session.status = "reconnecting";
        clearRealTimeout(session.keepaliveTimer);
        const oldSocket = session.socket;
        session.graceTimer = realSetTimeout(() => {
          if (session.socket === oldSocket) closeSocket(oldSocket, 4004);
        }, world.options.reconnectGraceSeconds * 1000);
        urls.push(reconnectUrl);
      }
      return urls;
    },
    revoke(type, { status = "authorization_revoked" } = {}) {
      let sent = 0;
      for (const subscription of [...world.eventSubSubscriptions]) {
        if (subscription.type !== type || subscription.status !== "enabled") continue;
        subscription.status = status;
        const session = sessions.find((entry) => entry.id === subscription.transport.session_id);
        if (session && send(session, session.socket, "revocation", { subscription: subscriptionView(subscription) }, {
          subscription_type: type,
          subscription_version: subscription.version,
        })) sent += 1;
        world.eventSubSubscriptions.splice(world.eventSubSubscriptions.indexOf(subscription), 1);
      }
      return sent;
    },
    close(code = 4000, /** @type {{ sessionId?: string }} */ { sessionId } = {}) {
      for (const session of pick(sessionId)) closeSocket(session.socket, code);
    },
    silence() {
      silenced = true;
    },
    resume() {
      silenced = false;
    },
  };

  return {
    control,
    createSubscription,
    listSubscriptions,
    deleteSubscription,
    async close() {
      for (const session of sessions) {
        endSession(session);
        for (const socket of [session.socket, session.previousSocket]) socket?.terminate();
      }
      sockets.close();
      server.closeAllConnections?.();
      await /** @type {Promise<void>} */ (new Promise((resolve) => server.close(() => resolve())));
    },
  };
}
