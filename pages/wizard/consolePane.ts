// Twitch's developer console beside the wizard's steps: a child webview over the left half of
// the wizard window, or, where that cannot be had, a window of its own. Either is a remote page
// and gets no bridge. When Twitch cannot be reached, the left half says so in our own words
// and offers the system browser and another try, instead of leaving WebKit's error page up.

import { getBuildValues } from "../shell/buildValues";
import { getClock } from "../shell/clock";
import { errorMessage } from "../shell/errorMessage";
import { listen, type Unlisten } from "../shell/events";
import { openUrl } from "../shell/opener";
import {
  closeWindow,
  createWebviewWindow,
  currentWindowInfo,
  currentWindowLabel,
  WINDOW_DESTROYED_EVENT,
  WINDOW_ERROR_EVENT,
  type WindowLifecyclePayload,
} from "../shell/windows";
import { createChildWebview, type ChildWebviewHandle } from "../shell/webviews";

export const TWITCH_PANE_LABEL = "wizard-twitch-pane";
export const CONSOLE_WINDOW_LABEL_PREFIX = "wizard-twitch-window-";
export const RIGHT_PANE_WIDTH = 460;
const MIN_PANE_WIDTH = 200;

export const CONSOLE_UNREACHABLE = "Twitch's developer console could not be reached.";
export const CONSOLE_OPENED_IN_BROWSER =
  "Twitch's developer console opened in your web browser. Copy your Client ID and Secret there, then paste them into this window.";
const BROWSER_FAILED = "Your web browser could not be opened:";

// Where the user finds Twitch's console: beside the steps, in a window of its own, in the
// system browser, or nowhere because Twitch could not be reached.
export type ConsolePlace = "pane" | "window" | "browser" | "unreachable";

export function twitchConsoleAddress(): string {
  return `${getBuildValues().twitchConsoleUrl.replace(/\/+$/, "")}/console/apps/create`;
}

export interface ConsolePaneOptions {
  onPlaceChange?: (place: ConsolePlace) => void;
  // The console windows open right now, each time that changes.
  onWindowsChange?: (labels: string[]) => void;
}

export interface ConsolePane {
  attachTwitchPane(): Promise<void>;
  openTwitchConsoleWindow(): Promise<void>;
  closeWizardWindow(): Promise<void>;
  // The console windows this wizard opened, closed with it.
  closeConsoleWindows(): Promise<void>;
  // Loads the console again the way it was last shown.
  retryConsole(): Promise<void>;
  openConsoleInBrowser(): Promise<void>;
  // Stops listening to the host.
  stop(): void;
}

const byId = (id: string) => document.getElementById(id);

function showSeparateWindowNotice(shown: boolean): void {
  byId("wizard-separate-window-notice")?.classList.toggle("hidden", !shown);
}

function setConsoleStatus(text: string): void {
  const status = byId("wizard-console-status");
  if (status) status.textContent = text;
}

function showUnreachable(detail: string): void {
  const section = byId("wizard-console-unreachable");
  section?.classList.remove("hidden");
  const detailLine = byId("wizard-console-unreachable-detail");
  if (detailLine) detailLine.textContent = detail ? `Details: ${detail}` : "";
  setConsoleStatus("");
  // Written afresh each time, so a second failure is announced again.
  const heading = byId("wizard-console-unreachable-text");
  if (heading) {
    heading.textContent = "";
    heading.textContent = CONSOLE_UNREACHABLE;
  }
}

function hideUnreachable(): void {
  byId("wizard-console-unreachable")?.classList.add("hidden");
}

export function createConsolePane(options: ConsolePaneOptions = {}): ConsolePane {
  let pane: ChildWebviewHandle | null = null;
  // How the console was last asked for; trying again asks the same way.
  let shownAs: "pane" | "window" = "pane";
  const consoleWindows = new Set<string>();
  const unlisteners: Unlisten[] = [];
  let stopped = false;

  const place = (next: ConsolePlace) => options.onPlaceChange?.(next);
  const windowsChanged = () => options.onWindowsChange?.([...consoleWindows]);

  async function closePane(): Promise<void> {
    const open = pane;
    pane = null;
    if (open) await open.close();
  }

  function consoleUnreachable(detail: string): void {
    showSeparateWindowNotice(false);
    showUnreachable(detail);
    place("unreachable");
  }

  // A console window that could not be made or could not load shows WebKit's error page at
  // best; it goes, and the wizard says what happened.
  function consoleWindowFailed(label: string, detail: string): void {
    if (!consoleWindows.delete(label)) return;
    windowsChanged();
    console.error("[Wizard] Could not open separate Twitch window:", detail);
    void closeWindow(label).catch(() => undefined);
    consoleUnreachable(detail);
  }

  // The host reports a window's load failures after its creation only as events.
  function follow(event: string, handler: (payload: WindowLifecyclePayload) => void): void {
    void listen<WindowLifecyclePayload>(event, (hostEvent) => {
      const label = hostEvent.payload?.label;
      if (typeof label === "string" && consoleWindows.has(label)) handler(hostEvent.payload);
    }).then((unlisten) => (stopped ? unlisten() : void unlisteners.push(unlisten)));
  }
  follow(WINDOW_ERROR_EVENT, (payload) => consoleWindowFailed(payload.label, payload.error ?? ""));
  follow(WINDOW_DESTROYED_EVENT, (payload) => {
    consoleWindows.delete(payload.label);
    windowsChanged();
  });

  // Every call opens one more window: the labels carry the time.
  async function openTwitchConsoleWindow(): Promise<void> {
    shownAs = "window";
    try {
      await closePane();
    } catch (error) {
      console.warn("[Wizard] Error closing embedded Twitch pane:", error);
    }
    hideUnreachable();
    try {
      const label = `${CONSOLE_WINDOW_LABEL_PREFIX}${getClock().now()}`;
      consoleWindows.add(label);
      windowsChanged();
      const handle = createWebviewWindow(label, {
        url: twitchConsoleAddress(),
        title: "Twitch Developer Console",
        width: 720,
        height: 820,
      });
      void handle.once("error").then((payload) => consoleWindowFailed(label, payload.error ?? ""));
      showSeparateWindowNotice(true);
      place("window");
    } catch (error) {
      console.error("[Wizard] Could not open separate Twitch window:", error);
      consoleUnreachable(errorMessage(error));
    }
  }

  async function attachTwitchPane(): Promise<void> {
    shownAs = "pane";
    hideUnreachable();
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
      place("pane");
      let created = false;
      void handle.once("created").then(() => {
        created = true;
        console.info("[Wizard] Twitch pane created successfully.");
      });
      void handle.once("error").then((payload) => {
        console.error("[Wizard] Twitch pane failed to load. Payload:", JSON.stringify(payload, null, 2));
        if (pane !== handle) return;
        pane = null;
        // A pane that exists but could not load Twitch would cover the left half with WebKit's
        // error page, and a window of its own would fail the same way: our own message takes
        // its place. A pane that could not be made at all leaves the window to try.
        const next = created ? () => consoleUnreachable(payload.error ?? "") : openTwitchConsoleWindow;
        void handle
          .close()
          .catch(() => undefined)
          .then(next);
      });
    } catch (error) {
      console.error("[Wizard] Could not attach Twitch pane:", error);
      await openTwitchConsoleWindow();
    }
  }

  async function retryConsole(): Promise<void> {
    if (shownAs === "pane") await attachTwitchPane();
    else await openTwitchConsoleWindow();
  }

  async function openConsoleInBrowser(): Promise<void> {
    try {
      await openUrl(twitchConsoleAddress());
      setConsoleStatus(CONSOLE_OPENED_IN_BROWSER);
      place("browser");
    } catch (error) {
      console.error("[Wizard] Could not open Twitch's console in the browser:", error);
      setConsoleStatus(`${BROWSER_FAILED} ${errorMessage(error)}`);
    }
  }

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
    for (const label of [...consoleWindows]) {
      consoleWindows.delete(label);
      await closeWindow(label).catch(() => undefined);
    }
    windowsChanged();
  }

  function stop(): void {
    stopped = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  }

  return {
    attachTwitchPane,
    openTwitchConsoleWindow,
    closeWizardWindow,
    closeConsoleWindows,
    retryConsole,
    openConsoleInBrowser,
    stop,
  };
}
