// Host events arrive as one DOM CustomEvent ("mirvak:host-event") on the window, whatever
// their name. One window listener fans them out to the handlers registered by name, so the
// number of DOM listeners stays at one however many parts of the page subscribe.

import { invoke } from "./bridge";

export const HOST_EVENT_DOM_NAME = "mirvak:host-event";

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type HostEventHandler<T = unknown> = (event: HostEvent<T>) => void;
export type Unlisten = () => void;

const handlersByName = new Map<string, Set<HostEventHandler>>();
let windowListenerAttached = false;

function fanOut(domEvent: Event): void {
  const detail = (domEvent as CustomEvent<unknown>).detail as Partial<HostEvent> | null | undefined;
  if (!detail || typeof detail.event !== "string") return;
  const handlers = handlersByName.get(detail.event);
  if (!handlers) return;
  const event: HostEvent = { event: detail.event, payload: detail.payload };
  // A copy, so a handler that unlistens (as `once` does) cannot disturb this round.
  for (const handler of [...handlers]) {
    try {
      handler(event);
    } catch (error) {
      console.error(`[Events] Handler for ${detail.event} failed:`, error);
    }
  }
}

function ensureWindowListener(): void {
  if (windowListenerAttached) return;
  window.addEventListener(HOST_EVENT_DOM_NAME, fanOut);
  windowListenerAttached = true;
}

export async function listen<T = unknown>(event: string, handler: HostEventHandler<T>): Promise<Unlisten> {
  ensureWindowListener();
  let handlers = handlersByName.get(event);
  if (!handlers) {
    handlers = new Set();
    handlersByName.set(event, handlers);
  }
  // Wrapped so the same function can be registered twice and removed once per registration.
  const registered: HostEventHandler = (e) => handler(e as HostEvent<T>);
  handlers.add(registered);
  return () => {
    const current = handlersByName.get(event);
    if (!current) return;
    current.delete(registered);
    if (current.size === 0) handlersByName.delete(event);
  };
}

export async function once<T = unknown>(event: string, handler: HostEventHandler<T>): Promise<Unlisten> {
  let unlisten: Unlisten | null = null;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    handler(e);
  });
  return unlisten;
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  await invoke("event.emit", { event, payload });
}

export async function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  await invoke("event.emit_to", { target, event, payload });
}

// Tests start each case with no subscribers left over from the one before.
export function resetEventsForTests(): void {
  handlersByName.clear();
  if (windowListenerAttached) window.removeEventListener(HOST_EVENT_DOM_NAME, fanOut);
  windowListenerAttached = false;
}
