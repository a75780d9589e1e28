// The EventSub WebSocket session of the dashboard page: one connection to Twitch for the
// working channel. It subscribes a freshly welcomed session to the channel's events, follows
// Twitch's orders to move to another address, notices a connection gone silent and comes
// back after a loss with growing waits. The connection status goes to the status handlers,
// which the dashboard shows as its chat indicator.

import { getClock } from "../shell/clock";
import { getBuildValues } from "../shell/buildValues";
import { dispatchNotification, reportEventSubStatus, type EventSubEvent } from "./eventSubHandlers";
import {
  DEFAULT_KEEPALIVE_SECONDS,
  eventSubState as state,
  getSocketOpener,
  type EventSubContext,
  type TrackedSocket,
} from "./eventSubState";
import { subscribeChannelEvents } from "./eventSubSubscriptions";

export type { EventSubContext };

// Twitch names how long it may stay quiet; the extra seconds allow for a late keepalive.
const KEEPALIVE_GRACE_MS = 5_000;
const LONGEST_RECONNECT_WAIT_MS = 30_000;

export function reconnectDelayMs(attempt: number): number {
  return Math.min(LONGEST_RECONNECT_WAIT_MS, 1000 * 2 ** Math.min(attempt, 5));
}

// Closes a socket we no longer want; from now on it is deaf to us and we to it.
function retire(socket: TrackedSocket | null): void {
  if (!socket || socket.retired) return;
  socket.retired = true;
  try {
    socket.handle.close();
  } catch {
    // Already closing or closed: nothing left to release.
  }
}

function cancelKeepaliveWatch(): void {
  if (state.keepaliveTimer !== null) getClock().clearTimeout(state.keepaliveTimer);
  state.keepaliveTimer = null;
}

function restartKeepaliveWatch(): void {
  cancelKeepaliveWatch();
  state.keepaliveTimer = getClock().setTimeout(onKeepaliveTimeout, state.keepaliveSeconds * 1000 + KEEPALIVE_GRACE_MS);
}

function cancelPendingReconnect(): void {
  if (state.reconnectTimer !== null) getClock().clearTimeout(state.reconnectTimer);
  state.reconnectTimer = null;
}

function scheduleReconnect(): void {
  if (state.stopped) return;
  state.attempts += 1;
  reportEventSubStatus("reconnecting");
  cancelPendingReconnect();
  state.reconnectTimer = getClock().setTimeout(() => {
    state.reconnectTimer = null;
    if (!state.stopped) openSocket(null);
  }, reconnectDelayMs(state.attempts));
}

// The current connection is gone. A reconnect target still waiting for its welcome goes with
// it: the way back is always a fresh connection to the endpoint.
function loseCurrentSocket(): void {
  const lost = state.current;
  state.current = null;
  cancelKeepaliveWatch();
  retire(lost);
  retire(state.reconnectTarget);
  state.reconnectTarget = null;
  state.previous = null;
  reportEventSubStatus("disconnected");
  scheduleReconnect();
}

// A silent connection is dropped at once rather than at the end of a closing handshake that a
// dead peer may never answer; its close event, when it comes, finds it no longer current.
function onKeepaliveTimeout(): void {
  state.keepaliveTimer = null;
  console.warn("[EventSub] keepalive timeout — forcing reconnect");
  if (state.current) loseCurrentSocket();
}

// `reconnectUrl` is Twitch's address for a server-ordered move; null opens the endpoint.
function openSocket(reconnectUrl: string | null): void {
  const socket: TrackedSocket = { handle: { close: () => {} }, isReconnectTarget: reconnectUrl !== null, retired: false };
  try {
    const url = reconnectUrl ?? getBuildValues().twitchEventSubUrl;
    socket.handle = getSocketOpener()(url, {
      onText: (text) => {
        if (!socket.retired) handleMessage(text, socket);
      },
      onError: (error) => {
        if (!socket.retired) console.warn("[EventSub] socket error:", error);
      },
      onClose: () => {
        if (socket === state.current) loseCurrentSocket();
        else if (socket === state.reconnectTarget) state.reconnectTarget = null;
      },
    });
  } catch (error) {
    console.error("[EventSub] Could not open WebSocket:", error);
    // A failed move leaves the old connection working; Twitch closes it in time, and that
    // close brings the usual way back.
    if (!socket.isReconnectTarget) {
      reportEventSubStatus("disconnected");
      scheduleReconnect();
    }
    return;
  }
  if (socket.isReconnectTarget) {
    retire(state.reconnectTarget);
    state.reconnectTarget = socket;
  } else {
    state.current = socket;
    // The watch starts with the socket, not with its first message: a connection that never
    // says hello is as dead as one that stopped talking.
    restartKeepaliveWatch();
  }
}

interface EventSubMessage {
  metadata?: { message_type?: unknown; subscription_type?: unknown };
  payload?: {
    session?: { id?: unknown; keepalive_timeout_seconds?: unknown; reconnect_url?: unknown };
    subscription?: unknown;
    event?: unknown;
  };
}

function handleWelcome(message: EventSubMessage, socket: TrackedSocket): void {
  // A target that has been replaced by a newer move is not the session we follow.
  if (socket.isReconnectTarget && socket !== state.reconnectTarget && socket !== state.current) return;
  const session = message.payload?.session;
  state.sessionId = typeof session?.id === "string" ? session.id : null;
  const seconds = Number(session?.keepalive_timeout_seconds);
  state.keepaliveSeconds = Number.isFinite(seconds) && seconds > 0 ? seconds : DEFAULT_KEEPALIVE_SECONDS;
  // The watch started for this message used the old interval; Twitch's own counts from here.
  restartKeepaliveWatch();
  state.attempts = 0;
  // The move is done: the new session already carries the subscriptions.
  if (socket.isReconnectTarget) {
    state.reconnectTarget = null;
    state.current = socket;
    retire(state.previous);
    state.previous = null;
    reportEventSubStatus("connected");
    return;
  }
  reportEventSubStatus("connected");
  void subscribeChannelEvents();
}

function handleMessage(text: string, socket: TrackedSocket): void {
  let message: EventSubMessage;
  try {
    message = JSON.parse(text) as EventSubMessage;
  } catch {
    return;
  }
  restartKeepaliveWatch();
  if (typeof message !== "object" || message === null) return;
  switch (message.metadata?.message_type) {
    case "session_welcome":
      handleWelcome(message, socket);
      break;
    case "session_reconnect": {
      const reconnectUrl = message.payload?.session?.reconnect_url;
      if (typeof reconnectUrl !== "string" || reconnectUrl === "") return;
      state.previous = socket;
      openSocket(reconnectUrl);
      break;
    }
    case "notification": {
      const event = message.payload?.event;
      if (typeof event === "object" && event !== null) {
        const subscription = message.payload?.subscription as { condition?: unknown } | undefined;
        dispatchNotification(message.metadata.subscription_type, event as EventSubEvent, subscription?.condition);
      }
      break;
    }
    case "revocation":
      console.warn("[EventSub] subscription revoked:", message.payload?.subscription);
      break;
    default:
      // `session_keepalive` only restarts the watch above; unknown types are ignored.
      break;
  }
}

// Ends the session and everything it waits for; the context stays for a later start.
function tearDown(): void {
  state.stopped = true;
  cancelKeepaliveWatch();
  cancelPendingReconnect();
  // A move still waiting for its welcome is abandoned, so it can never become current.
  retire(state.reconnectTarget);
  retire(state.previous);
  retire(state.current);
  state.reconnectTarget = null;
  state.previous = null;
  state.current = null;
  state.sessionId = null;
}

export function startEventSub(context: EventSubContext): void {
  // Callers stop first; a start without one must still leave a single connection.
  if (!state.stopped) tearDown();
  state.context = { clientId: context.clientId, accessToken: context.accessToken, broadcasterId: context.broadcasterId };
  state.stopped = false;
  state.attempts = 0;
  state.keepaliveSeconds = DEFAULT_KEEPALIVE_SECONDS;
  openSocket(null);
}

export function stopEventSub(): void {
  tearDown();
  reportEventSubStatus("disconnected");
}

// The open socket needs no token; later subscription requests do.
export function updateEventSubToken(accessToken: string): void {
  if (state.context) state.context.accessToken = accessToken;
}
