// The wizard page's start: the shared settings store, the completion notice from the
// dashboard, the console beside the steps, then the first step.

import { getClock } from "../shell/clock";
import { listen } from "../shell/events";
import { WINDOW_DESTROYED_EVENT, type WindowLifecyclePayload } from "../shell/windows";
import { revealPage } from "../shell/pageVisibility";
import { openLocalDatabase } from "../store/localDatabase";
import { OAUTH_CHANNEL_NAME } from "../twitch/authorizationConstants";
import { isOauthCompleteMessage } from "../twitch/oauthBroadcast";
import { loadTwitchCredentials } from "../twitch/twitchCredentials";
import { createConsolePane } from "./consolePane";
import { authorizeFromWizard, copyRedirectUri } from "./wizardAuthorize";
import { createWizardScreens, type WizardScreens, type WizardValues } from "./wizardSteps";

const AUTO_CLOSE_MS = 2000;
const DASHBOARD_WINDOW_LABEL = "main";

// Only the dashboard exchanges the code; the wizard hears that it is done and says goodbye.
// Answers a function that stops listening.
function listenForCompletion(screens: WizardScreens, closeWizardWindow: () => Promise<void>): () => void {
  try {
    const channel = new BroadcastChannel(OAUTH_CHANNEL_NAME);
    channel.onmessage = (event: MessageEvent) => {
      if (!isOauthCompleteMessage(event.data)) return;
      console.info("[Wizard] Twitch connected; the wizard closes in 2 seconds.");
      screens.showWizardConnected();
      getClock().setTimeout(() => void closeWizardWindow(), AUTO_CLOSE_MS);
    };
    return () => channel.close();
  } catch (error) {
    console.warn("[Wizard] BroadcastChannel init error:", error);
    return () => undefined;
  }
}

// Answers a function that stops the page listening for the completion notice and the dashboard.
export async function startWizard(): Promise<() => void> {
  const { attachTwitchPane, openTwitchConsoleWindow, closeWizardWindow, closeConsoleWindows } = createConsolePane();
  // Heard before anything else: only the dashboard can complete the authorization, so without
  // it the wizard cannot finish, and it would keep the application running after the user
  // closed the dashboard.
  const stopFollowingDashboard = await listen<WindowLifecyclePayload>(WINDOW_DESTROYED_EVENT, (event) => {
    if (event.payload?.label !== DASHBOARD_WINDOW_LABEL) return;
    console.info("[Wizard] The dashboard closed; the wizard closes too.");
    void closeConsoleWindows().then(closeWizardWindow);
  });

  // Opened first of the rest, so the values the wizard saves reach the settings store the
  // dashboard reads.
  await openLocalDatabase();

  const values: WizardValues = { clientId: "", clientSecret: "" };
  const screens = createWizardScreens(values, {
    close: closeWizardWindow,
    authorize: (button) => authorizeFromWizard(values, button),
    copyRedirectUri,
  });
  const stopListening = listenForCompletion(screens, closeWizardWindow);

  document.getElementById("wizard-open-separate")?.addEventListener("click", (event) => {
    event.preventDefault();
    void openTwitchConsoleWindow();
  });

  try {
    const credentials = await loadTwitchCredentials();
    values.clientId = credentials.clientId;
    values.clientSecret = credentials.clientSecret;
  } catch (error) {
    // The user can still type them in; the authorize step stores what they enter.
    console.error("[Wizard] Stored credentials could not be read:", error);
  }

  // Embedding a page beside another is not offered on every system.
  if (navigator.userAgent.includes("Windows")) await openTwitchConsoleWindow();
  else await attachTwitchPane();

  screens.showStep(0);
  revealPage();
  return () => {
    stopListening();
    stopFollowingDashboard();
  };
}
