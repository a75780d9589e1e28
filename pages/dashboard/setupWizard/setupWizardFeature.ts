// The guided Twitch setup in a window of its own: opened by itself on a first start without
// credentials, and from the connection settings. One wizard window at a time.

import { listen } from "../../shell/events";
import {
  closeWindow,
  createWebviewWindow,
  getWindowByLabel,
  WINDOW_DESTROYED_EVENT,
  type WindowLifecyclePayload,
} from "../../shell/windows";
import { AUTH_WINDOW_LABEL_PREFIX } from "../../twitch/authorizationConstants";
import type { TwitchCredentials } from "../../twitch/twitchCredentials";

export const WIZARD_WINDOW_LABEL = "setup-wizard";
// The wizard page reports on this channel which windows it has open (its console windows, its
// authorization window); the names are the wizard page's own.
const WIZARD_CHANNEL_NAME = "mirvak_setup_wizard";
const WIZARD_WINDOWS_MESSAGE = "wizard_windows";
const WIZARD_WINDOWS_QUERY = "wizard_windows_query";
const CONSOLE_WINDOW_LABEL_PREFIX = "wizard-twitch-window-";

// Only the wizard's kinds of window are closed on its word, never the dashboard or the chat.
const isWizardsWindow = (label: unknown): label is string =>
  typeof label === "string" && (label.startsWith(CONSOLE_WINDOW_LABEL_PREFIX) || label.startsWith(AUTH_WINDOW_LABEL_PREFIX));

export interface SetupWizardFeature {
  shouldLaunchSetupWizard: (credentials: TwitchCredentials) => boolean;
  launchSetupWizard: () => Promise<void>;
}

// Only a user who has entered neither value is new; half-entered credentials are finished in
// the settings.
export function shouldLaunchSetupWizard(credentials: TwitchCredentials): boolean {
  return !credentials.clientId && !credentials.clientSecret;
}

export function createSetupWizard(): SetupWizardFeature {
  // Set from the moment the window is asked for until it is gone or could not be made, so a
  // second launch meanwhile does not open another.
  let launching = false;
  let following = false;

  // A wizard closed by its title bar cannot close its windows any more: the dashboard does,
  // with what the wizard last said it had open.
  function followWizardWindows(): void {
    if (following) return;
    following = true;
    let open: string[] = [];
    let channel: BroadcastChannel | null = null;
    try {
      channel = new BroadcastChannel(WIZARD_CHANNEL_NAME);
      channel.onmessage = (event: MessageEvent) => {
        const data = event.data as { type?: unknown; labels?: unknown } | null;
        if (data?.type === WIZARD_WINDOWS_MESSAGE && Array.isArray(data.labels)) open = data.labels.filter(isWizardsWindow);
      };
      // A wizard opened before this page was loaded says what it has.
      channel.postMessage({ type: WIZARD_WINDOWS_QUERY });
    } catch (error) {
      console.warn("[Wizard] BroadcastChannel init error:", error);
    }
    let done = false;
    let stop: () => void = () => undefined;
    void listen<WindowLifecyclePayload>(WINDOW_DESTROYED_EVENT, (event) => {
      if (done || event.payload?.label !== WIZARD_WINDOW_LABEL) return;
      done = true;
      following = false;
      stop();
      channel?.close();
      for (const label of open) void closeWindow(label).catch(() => undefined);
    }).then((unlisten) => {
      if (done) unlisten();
      else stop = unlisten;
    });
  }

  async function launchSetupWizard(): Promise<void> {
    if (launching) return;
    // Taken before the first await: two launches in one moment must not both look and create.
    launching = true;
    try {
      const existing = await getWindowByLabel(WIZARD_WINDOW_LABEL);
      if (existing) {
        launching = false;
        followWizardWindows();
        await existing.setFocus();
        return;
      }
      const handle = createWebviewWindow(WIZARD_WINDOW_LABEL, {
        url: "wizard.html",
        title: "Mirvak Setup Wizard",
        width: 1200,
        height: 800,
        center: true,
        resizable: false,
      });
      void handle.once("error").then((payload) => {
        console.error("[Wizard] Failed to open setup wizard window:", payload);
        launching = false;
      });
      void handle.once("destroyed").then(() => {
        launching = false;
      });
      followWizardWindows();
    } catch (error) {
      console.error("[Wizard] launchSetupWizard error:", error);
      launching = false;
    }
  }

  return { shouldLaunchSetupWizard, launchSetupWizard };
}
