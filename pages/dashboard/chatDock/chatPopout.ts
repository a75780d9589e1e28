// Where the chat dock sits (left, right or nowhere) and the chat in a window of its own. While
// the chat window is open the dock is hidden and the main window gives up the dock's width;
// when it closes, dock and width come back.

import { getClock } from "../../shell/clock";
import { createWebviewWindow, currentWindowInfo, getWindowByLabel, setSize, type WindowHandle, type WindowInfo } from "../../shell/windows";
import type { PostToChatFeed } from "../../chatView/chatFeed";

export const CHAT_WINDOW_LABEL = "chat-window";
const CHAT_WINDOW_PAGE = "chatWindow.html";
const CHAT_WINDOW_TITLE = "Mirvak Chat";
const CHAT_WINDOW_WIDTH = 380;
const CHAT_WINDOW_HEIGHT = 640;
// Narrower than this the dashboard's own columns no longer fit.
export const MAIN_WINDOW_MIN_WIDTH = 550;
const DEFAULT_DOCK_WIDTH = 360;

export type ChatDockPlacement = "none" | "left" | "right";

const PLACEMENT_CLASSES = ["chat-dock-left", "chat-dock-right"] as const;

export interface ChatPopout {
  setChatDockPlacement(mode: string): void;
  setPopoutActive(active: boolean): void;
  resizeMainWindowForPopout(restore: boolean): Promise<void>;
  openChatPopout(): Promise<void>;
  placement(): ChatDockPlacement;
  popoutActive(): boolean;
}

export interface ChatPopoutOptions {
  postToFeed: PostToChatFeed;
}

const dockElement = () => document.getElementById("mirvak-chat-dock");

function placementOf(mode: string): ChatDockPlacement {
  return mode === "left" || mode === "right" ? mode : "none";
}

function placementFromBody(): ChatDockPlacement {
  if (document.body.classList.contains("chat-dock-left")) return "left";
  if (document.body.classList.contains("chat-dock-right")) return "right";
  return "none";
}

function showPlacementOnBody(placement: ChatDockPlacement): void {
  document.body.classList.remove(...PLACEMENT_CLASSES);
  if (placement !== "none") document.body.classList.add(`chat-dock-${placement}`);
}

// The stylesheet's dock width, so the window gives up exactly what the dock took.
function dockWidth(): number {
  const value = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--chat-dock-width"));
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_DOCK_WIDTH;
}

// The dock's width given up, but never below the minimum, and never wider than the window is.
function narrowedWidth(width: number): number {
  return Math.min(width, Math.max(MAIN_WINDOW_MIN_WIDTH, width - dockWidth()));
}

async function mainWindow(): Promise<WindowInfo> {
  const info = await currentWindowInfo();
  if (!info) throw new Error("The host does not know this window");
  return info;
}

// Opens once, or fails with the host's text.
async function created(handle: WindowHandle): Promise<void> {
  const outcome = await Promise.race([
    handle.once("created").then(() => null),
    handle.once("error").then((payload) => payload.error ?? "The chat window could not be created"),
  ]);
  if (outcome !== null) throw new Error(outcome);
}

export function createChatPopout({ postToFeed }: ChatPopoutOptions): ChatPopout {
  let placement: ChatDockPlacement = "none";
  let active = false;
  let rememberedWidth: number | null = null;
  // One click opens one window; a second click while the first is still being answered is
  // ignored, and one window's closing is handled once.
  let opening = false;
  let watchedWindow: WindowHandle | null = null;

  function setChatDockPlacement(mode: string): void {
    placement = placementOf(mode);
    // While the chat window is open the placement is only remembered: padding for a dock that
    // is not shown would just squeeze the dashboard.
    if (!active) showPlacementOnBody(placement);
    dockElement()?.classList.toggle("hidden", placement === "none" || active);
  }

  function setPopoutActive(flag: boolean): void {
    const wasActive = active;
    active = flag;
    const dock = dockElement();
    if (!dock) return;
    if (flag) {
      // Already out, the body shows no placement; the one remembered still holds.
      if (!wasActive) placement = placementFromBody();
      showPlacementOnBody("none");
      dock.classList.add("hidden");
    } else {
      showPlacementOnBody(placement);
      dock.classList.toggle("hidden", placement === "none");
    }
  }

  async function resizeMainWindowForPopout(restore: boolean): Promise<void> {
    try {
      const info = await mainWindow();
      if (restore) {
        if (rememberedWidth === null) return;
        const width = rememberedWidth;
        rememberedWidth = null;
        await setSize(info.label, width, info.height);
        return;
      }
      // Narrowed from the width before the chat window opened, so a second call narrows no further.
      rememberedWidth ??= info.width;
      await setSize(info.label, narrowedWidth(rememberedWidth), info.height);
    } catch (error) {
      console.error("[ChatDock] resizeMainWindowForPopout failed:", error);
    }
  }

  function closingSteps(): void {
    watchedWindow = null;
    setPopoutActive(false);
    // The window system is still busy with the closing window; the width waits one turn.
    getClock().setTimeout(() => {
      void resizeMainWindowForPopout(true).finally(() => postToFeed({ type: "popout_closed" }));
    }, 0);
  }

  function watchClosing(handle: WindowHandle): void {
    if (watchedWindow) return;
    watchedWindow = handle;
    void handle.once("destroyed").then(closingSteps);
  }

  // Beside the main window, in the width it is about to give up.
  async function besideMainWindow(): Promise<{ x: number; y: number } | null> {
    try {
      const info = await mainWindow();
      return { x: info.x + narrowedWidth(rememberedWidth ?? info.width), y: info.y };
    } catch {
      return null;
    }
  }

  async function openChatPopout(): Promise<void> {
    if (opening) return;
    opening = true;
    try {
      const existing = await getWindowByLabel(CHAT_WINDOW_LABEL);
      if (existing) {
        setPopoutActive(true);
        await resizeMainWindowForPopout(false);
        // Watched before anything else can fail, so the dock always comes back.
        watchClosing(existing);
        await existing.setFocus();
        return;
      }
      const position = await besideMainWindow();
      const handle = createWebviewWindow(CHAT_WINDOW_LABEL, {
        url: CHAT_WINDOW_PAGE,
        title: CHAT_WINDOW_TITLE,
        width: CHAT_WINDOW_WIDTH,
        height: CHAT_WINDOW_HEIGHT,
        ...position,
      });
      await created(handle);
      setPopoutActive(true);
      await resizeMainWindowForPopout(false);
      watchClosing(handle);
    } catch (error) {
      console.error("[ChatDock] Could not open separate chat window:", error);
    } finally {
      opening = false;
    }
  }

  return {
    setChatDockPlacement,
    setPopoutActive,
    resizeMainWindowForPopout,
    openChatPopout,
    placement: () => placement,
    popoutActive: () => active,
  };
}
