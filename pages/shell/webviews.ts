// Child webviews: a second page laid over part of the current window (the wizard shows Twitch's
// developer console beside its steps this way). The host places it in the window that asks;
// like a window, its creation is confirmed or refused later by a lifecycle event.

import { invoke } from "./bridge";
import { trackLifecycle, type WindowLifecycle, type WindowLifecyclePayload } from "./windows";

export const WEBVIEW_CREATED_EVENT = "mirvak://webview-created";
export const WEBVIEW_DESTROYED_EVENT = "mirvak://webview-destroyed";
export const WEBVIEW_ERROR_EVENT = "mirvak://webview-error";

const WEBVIEW_EVENTS: Record<WindowLifecycle, string> = {
  created: WEBVIEW_CREATED_EVENT,
  error: WEBVIEW_ERROR_EVENT,
  destroyed: WEBVIEW_DESTROYED_EVENT,
};

// Logical pixels inside the current window's content area.
export interface ChildWebviewOptions {
  url: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ChildWebviewHandle {
  readonly label: string;
  // "error" also covers a page that failed to load after the webview was created.
  once(kind: WindowLifecycle): Promise<WindowLifecyclePayload>;
  close(): Promise<void>;
}

export function createChildWebview(label: string, options: ChildWebviewOptions): ChildWebviewHandle {
  const tracker = trackLifecycle(label, false, WEBVIEW_EVENTS, true);
  tracker.subscribe();
  invoke("webview.create", { ...options, label }).catch((error: Error) => {
    tracker.record("error", { label, error: error.message });
  });
  return {
    label,
    once: (kind) => tracker.once(kind),
    close: () => closeChildWebview(label),
  };
}

export async function closeChildWebview(label: string): Promise<void> {
  await invoke("webview.close", { label });
}
