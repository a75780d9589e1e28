// Twitch's developer console beside the wizard's steps: a child webview over the left half of
// the wizard window, or, where that cannot be had, a window of its own. Either is a remote page
// and gets no bridge.

import { getBuildValues } from "../shell/buildValues";
import { getClock } from "../shell/clock";
import { closeWindow, createWebviewWindow, currentWindowInfo, currentWindowLabel } from "../shell/windows";
import { createChildWebview, type ChildWebviewHandle } from "../shell/webviews";

export const TWITCH_PANE_LABEL = "wizard-twitch-pane";
export const CONSOLE_WINDOW_LABEL_PREFIX = "wizard-twitch-window-";
export const RIGHT_PANE_WIDTH = 460;
const MIN_PANE_WIDTH = 200;

export function twitchConsoleAddress(): string {
  return `${getBuildValues().twitchConsoleUrl.replace(/\/+$/, "")}/console/apps/create`;
}

export interface ConsolePane {
  attachTwitchPane(): Promise<void>;
  openTwitchConsoleWindow(): Promise<void>;
  closeWizardWindow(): Promise<void>;
  // The console windows this wizard opened, closed with it when the dashboard goes.
  closeConsoleWindows(): Promise<void>;
}

function showSeparateWindowNotice(): void {
  document.getElementById("wizard-separate-window-notice")?.classList.remove("hidden");
}

export function createConsolePane(): ConsolePane {
  let pane: ChildWebviewHandle | null = null;
  const consoleWindows = new Set<string>();

  async function closePane(): Promise<void> {
    const open = pane;
    pane = null;
    if (open) await open.close();
  }

  // Every call opens one more window: the labels carry the time.
  async function openTwitchConsoleWindow(): Promise<void> {
    try {
      await closePane();
    } catch (error) {
      console.warn("[Wizard] Error closing embedded Twitch pane:", error);
    }
    try {
      const label = `${CONSOLE_WINDOW_LABEL_PREFIX}${getClock().now()}`;
      consoleWindows.add(label);
      const handle = createWebviewWindow(label, {
        url: twitchConsoleAddress(),
        title: "Twitch Developer Console",
        width: 720,
        height: 820,
      });
      void handle.once("error").then((payload) => console.error("[Wizard] Could not open separate Twitch window:", payload.error));
      showSeparateWindowNotice();
    } catch (error) {
      console.error("[Wizard] Could not open separate Twitch window:", error);
    }
  }

  async function attachTwitchPane(): Promise<void> {
    try {
      // The host reports sizes in logical pixels already.
      const info = await currentWindowInfo();
      if (!info) throw new Error("the wizard window is not known to the host");
      const handle = createChildWebview(TWITCH_PANE_LABEL, {
        url: twitchConsoleAddress(),
        x: 0,
        y: 0,
        width: Math.max(MIN_PANE_WIDTH, info.width - RIGHT_PANE_WIDTH),
        height: info.height,
      });
      pane = handle;
      void handle.once("created").then(() => console.info("[Wizard] Twitch pane created successfully."));
      void handle.once("error").then((payload) => {
        console.error("[Wizard] Twitch pane failed to load. Payload:", JSON.stringify(payload, null, 2));
        if (pane !== handle) return;
        pane = null;
        // A page that failed to load still covers the left half with an error page.
        void handle
          .close()
          .catch(() => undefined)
          .then(openTwitchConsoleWindow);
      });
    } catch (error) {
      console.error("[Wizard] Could not attach Twitch pane:", error);
      await openTwitchConsoleWindow();
    }
  }

  // A separate console window stays open: the user may still be copying from it.
  async function closeWizardWindow(): Promise<void> {
    try {
      await closePane();
    } catch {
      // Ignored: the pane goes with its window anyway.
    }
    try {
      const label = currentWindowLabel();
      if (label) await closeWindow(label);
      else window.close();
    } catch (error) {
      console.error("[Wizard] closeWizardWindow error:", error);
    }
  }

  async function closeConsoleWindows(): Promise<void> {
    for (const label of consoleWindows) {
      consoleWindows.delete(label);
      await closeWindow(label).catch(() => undefined);
    }
  }

  return { attachTwitchPane, openTwitchConsoleWindow, closeWizardWindow, closeConsoleWindows };
}
