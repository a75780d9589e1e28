// Windows and their webviews, addressed by label (a window and its webview share one label).
// Creation is asynchronous in the host: `window.create` answers once the request is accepted,
// and the outcome arrives later as a lifecycle event, so a handle listens before it asks.

import { currentHost, invoke } from "./bridge";
import { listen, type HostEvent, type Unlisten } from "./events";

export const WINDOW_CREATED_EVENT = "mirvak://window-created";
export const WINDOW_DESTROYED_EVENT = "mirvak://window-destroyed";
export const WINDOW_ERROR_EVENT = "mirvak://window-error";

export type WindowLifecycle = "created" | "error" | "destroyed";

export interface WindowLifecyclePayload {
  label: string;
  error?: string;
}

export interface WindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  // The top-left corner on the screen, in logical pixels; both or neither. The host keeps the
  // window on a monitor.
  x?: number;
  y?: number;
  center?: boolean;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
}

// Sizes and the position are logical pixels.
export interface WindowInfo {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  x: number;
  y: number;
  visible: boolean;
  focused: boolean;
}

export interface WindowHandle {
  readonly label: string;
  // Resolves when the window reports that lifecycle step; a step that already happened
  // resolves at once, so a late caller does not miss it.
  once(kind: WindowLifecycle): Promise<WindowLifecyclePayload>;
  close(): Promise<void>;
  setFocus(): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
}

const LIFECYCLE_EVENTS: Record<WindowLifecycle, string> = {
  created: WINDOW_CREATED_EVENT,
  error: WINDOW_ERROR_EVENT,
  destroyed: WINDOW_DESTROYED_EVENT,
};

export function currentWindowLabel(): string | null {
  return currentHost()?.label ?? null;
}

export interface LifecycleTracker {
  readonly label: string;
  once(kind: WindowLifecycle): Promise<WindowLifecyclePayload>;
  record(kind: WindowLifecycle, payload: WindowLifecyclePayload): void;
  subscribe(): void;
}

// Follows the lifecycle events of one label; windows and child webviews report the same steps
// under their own event names. With `errorsAfterCreation` an error still counts once the
// label was created (a child webview whose page then fails to load).
export function trackLifecycle(
  label: string,
  alreadyCreated: boolean,
  events: Record<WindowLifecycle, string> = LIFECYCLE_EVENTS,
  errorsAfterCreation = false,
): LifecycleTracker {
  const happened = new Map<WindowLifecycle, WindowLifecyclePayload>();
  const waiters = new Map<WindowLifecycle, Array<(p: WindowLifecyclePayload) => void>>();
  const unlisteners = new Map<WindowLifecycle, Unlisten>();
  let subscribed = false;

  if (alreadyCreated) happened.set("created", { label });

  // Created and error end the creation; destroyed (or a failed creation) ends the window.
  function stillListening(kind: WindowLifecycle): boolean {
    if (kind === "destroyed") return !happened.has("destroyed") && !happened.has("error");
    if (kind === "error" && errorsAfterCreation) return !happened.has("destroyed") && !happened.has("error");
    return !happened.has("created") && !happened.has("error");
  }

  function stopListening(kind: WindowLifecycle): void {
    unlisteners.get(kind)?.();
    unlisteners.delete(kind);
  }

  function record(kind: WindowLifecycle, payload: WindowLifecyclePayload): void {
    if (happened.has(kind)) return;
    happened.set(kind, payload);
    for (const resolve of waiters.get(kind) ?? []) resolve(payload);
    waiters.delete(kind);
    for (const k of unlisteners.keys()) if (!stillListening(k)) stopListening(k);
  }

  function subscribe(): void {
    if (subscribed) return;
    subscribed = true;
    for (const kind of Object.keys(LIFECYCLE_EVENTS) as WindowLifecycle[]) {
      if (happened.has(kind)) continue;
      // `listen` registers synchronously; the promise only hands back the unlisten function.
      void listen<WindowLifecyclePayload>(events[kind], (event: HostEvent<WindowLifecyclePayload>) => {
        const payload = event.payload;
        if (!payload || payload.label !== label) return;
        record(kind, { label, ...(typeof payload.error === "string" ? { error: payload.error } : {}) });
      }).then((unlisten) => {
        if (stillListening(kind)) unlisteners.set(kind, unlisten);
        else unlisten();
      });
    }
  }

  return {
    label,
    record,
    subscribe,
    once(kind) {
      subscribe();
      const done = happened.get(kind);
      if (done) return Promise.resolve(done);
      return new Promise((resolve) => {
        const list = waiters.get(kind) ?? [];
        list.push(resolve);
        waiters.set(kind, list);
      });
    },
  };
}

function makeHandle(label: string, alreadyCreated: boolean): WindowHandle & LifecycleTracker {
  return {
    ...trackLifecycle(label, alreadyCreated),
    close: () => closeWindow(label),
    setFocus: () => setFocus(label),
    setSize: (width, height) => setSize(label, width, height),
  };
}

// Returns at once; wait for `once("created")` or `once("error")` to learn the outcome. A
// refused `window.create` is reported as an "error" step carrying the host's text.
export function createWebviewWindow(label: string, options: WindowOptions): WindowHandle {
  const handle = makeHandle(label, false);
  handle.subscribe();
  // Options left out fall back to the host's defaults (title: the product name, the shell's
  // default size and flags); undefined members vanish when the arguments cross as JSON.
  const args = { ...options, label };
  invoke("window.create", args).catch((error: Error) => {
    handle.record("error", { label, error: error.message });
  });
  return handle;
}

export async function listWindows(): Promise<WindowInfo[]> {
  const answer = await invoke<WindowInfo[] | null>("window.list");
  return Array.isArray(answer) ? answer : [];
}

export async function getWindowByLabel(label: string): Promise<WindowHandle | null> {
  const windows = await listWindows();
  return windows.some((w) => w.label === label) ? makeHandle(label, true) : null;
}

// The window this page is shown in, as the host sees it now.
export async function currentWindowInfo(): Promise<WindowInfo | null> {
  const label = currentWindowLabel();
  if (label === null) return null;
  return (await listWindows()).find((w) => w.label === label) ?? null;
}

export async function closeWindow(label: string): Promise<void> {
  await invoke("window.close", { label });
}

export async function setSize(label: string, width: number, height: number): Promise<void> {
  await invoke("window.set_size", { label, width, height });
}

export async function setFocus(label: string): Promise<void> {
  await invoke("window.set_focus", { label });
}
