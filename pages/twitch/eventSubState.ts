// The page's one EventSub client: its connection state and the way it opens sockets. The
// session (eventSubSession.ts) changes this record; the subscription requests read the
// session ID and context from it. Tests swap the socket opener to drive the timing rules
// with a scripted socket; the page always uses the browser's WebSocket.

import type { TimerHandle } from "../shell/clock";

export interface EventSubContext {
  clientId: string;
  accessToken: string;
  // The channel whose events are wanted: the dashboard's working channel.
  broadcasterId: string;
}

export interface SocketEvents {
  // Text frames only; binary frames carry nothing Twitch sends.
  onText(text: string): void;
  onError(error: unknown): void;
  onClose(): void;
}

export interface SocketHandle {
  close(): void;
}

// Opens a socket and wires it to `events`; throws when the socket cannot even be created.
export type SocketOpener = (url: string, events: SocketEvents) => SocketHandle;

export interface TrackedSocket {
  handle: SocketHandle;
  // Opened at Twitch's `session_reconnect`: becomes current only with its own welcome.
  isReconnectTarget: boolean;
  // Closed by us; whatever it still delivers is ignored.
  retired: boolean;
}

export const DEFAULT_KEEPALIVE_SECONDS = 10;

export interface EventSubState {
  current: TrackedSocket | null;
  sessionId: string | null;
  keepaliveSeconds: number;
  keepaliveTimer: TimerHandle | null;
  attempts: number;
  stopped: boolean;
  reconnectTimer: TimerHandle | null;
  // The socket that received `session_reconnect`, kept open until the target is welcomed.
  previous: TrackedSocket | null;
  reconnectTarget: TrackedSocket | null;
  context: EventSubContext | null;
}

function initialState(): EventSubState {
  return {
    current: null,
    sessionId: null,
    keepaliveSeconds: DEFAULT_KEEPALIVE_SECONDS,
    keepaliveTimer: null,
    attempts: 0,
    stopped: true,
    reconnectTimer: null,
    previous: null,
    reconnectTarget: null,
    context: null,
  };
}

export const eventSubState: EventSubState = initialState();

const openBrowserSocket: SocketOpener = (url, events) => {
  const socket = new globalThis.WebSocket(url);
  socket.addEventListener("message", (event) => {
    if (typeof event.data === "string") events.onText(event.data);
  });
  socket.addEventListener("error", (event) => events.onError(event));
  socket.addEventListener("close", () => events.onClose());
  return { close: () => socket.close() };
};

let socketOpener: SocketOpener = openBrowserSocket;

export function getSocketOpener(): SocketOpener {
  return socketOpener;
}

export function installSocketOpenerForTests(opener: SocketOpener | null): void {
  socketOpener = opener ?? openBrowserSocket;
}

// Forgets everything, timers included, without touching sockets: only for tests that start
// each case from a fresh page.
export function resetEventSubStateForTests(): void {
  Object.assign(eventSubState, initialState());
}
