// The guided Twitch setup in a window of its own: opened by itself on a first start without
// credentials, and from the connection settings. One wizard window at a time.

import { createWebviewWindow, getWindowByLabel } from "../../shell/windows";
import type { TwitchCredentials } from "../../twitch/twitchCredentials";

export const WIZARD_WINDOW_LABEL = "setup-wizard";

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

  async function launchSetupWizard(): Promise<void> {
    if (launching) return;
    // Taken before the first await: two launches in one moment must not both look and create.
    launching = true;
    try {
      const existing = await getWindowByLabel(WIZARD_WINDOW_LABEL);
      if (existing) {
        launching = false;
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
    } catch (error) {
      console.error("[Wizard] launchSetupWizard error:", error);
      launching = false;
    }
  }

  return { shouldLaunchSetupWizard, launchSetupWizard };
}
