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
import { copyRedirectUri, createWizardAuthorization } from "./wizardAuthorize";
import { createWizardScreens, type WizardScreens, type WizardValues } from "./wizardSteps";

const AUTO_CLOSE_MS = 2000;
const DASHBOARD_WINDOW_LABEL = "main";
// The dashboard hears which windows the wizard has open, so that closing the wizard by its
// title bar, when this page has no say any more, still takes them along.
export const WIZARD_CHANNEL_NAME = "mirvak_setup_wizard";
export const WIZARD_WINDOWS_MESSAGE = "wizard_windows";
const WIZARD_WINDOWS_QUERY = "wizard_windows_query";

// Answers a function that tells the dashboard the windows open now, and one that stops. A
// dashboard loaded after the wizard asks, and hears the last report again.
function windowReport(): { report: (labels: string[]) => void; close: () => void } {
  try {
    const channel = new BroadcastChannel(WIZARD_CHANNEL_NAME);
    let last: string[] = [];
    const post = () => channel.postMessage({ type: WIZARD_WINDOWS_MESSAGE, labels: last });
    channel.onmessage = (event: MessageEvent) => {
      if ((event.data as { type?: unknown } | null)?.type === WIZARD_WINDOWS_QUERY) post();
    };
    return {
      report: (labels) => {
        last = labels;
        post();
      },
      close: () => channel.close(),
    };
  } catch (error) {
    console.warn("[Wizard] BroadcastChannel init error:", error);
    return { report: () => undefined, close: () => undefined };
  }
}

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
  const windows = windowReport();
  let consoleWindows: string[] = [];
  let authWindow: string | null = null;
  const reportWindows = () => windows.report(authWindow ? [...consoleWindows, authWindow] : consoleWindows);
  let screens: WizardScreens | null = null;
  const pane = createConsolePane({
    onPlaceChange: (place) => screens?.setConsolePlace(place),
    onWindowsChange: (labels) => {
      consoleWindows = labels;
      reportWindows();
    },
  });
  const values: WizardValues = { clientId: "", clientSecret: "" };
  const authorization = createWizardAuthorization(values, {
    onWindowChange: (label) => {
      authWindow = label;
      reportWindows();
    },
  });
  // Whichever way the wizard closes, the windows it opened go with it.
  const closeWizardWindow = async () => {
    authorization.stop();
    await pane.closeConsoleWindows();
    await authorization.closeAuthWindow();
    await pane.closeWizardWindow();
  };
  // Heard before anything else: only the dashboard can complete the authorization, so without
  // it the wizard cannot finish, and it would keep the application running after the user
  // closed the dashboard.
  const stopFollowingDashboard = await listen<WindowLifecyclePayload>(WINDOW_DESTROYED_EVENT, (event) => {
    if (event.payload?.label !== DASHBOARD_WINDOW_LABEL) return;
    console.info("[Wizard] The dashboard closed; the wizard closes too.");
    void closeWizardWindow();
  });

  // Opened first of the rest, so the values the wizard saves reach the settings store the
  // dashboard reads.
  await openLocalDatabase();

  screens = createWizardScreens(values, {
    close: closeWizardWindow,
    authorize: (button) => authorization.authorize(button),
    copyRedirectUri,
  });
  const stopListening = listenForCompletion(screens, closeWizardWindow);

  const onClick = (id: string, run: () => Promise<void>) =>
    document.getElementById(id)?.addEventListener("click", (event) => {
      event.preventDefault();
      void run();
    });
  onClick("wizard-open-separate", pane.openTwitchConsoleWindow);
  onClick("wizard-console-retry", pane.retryConsole);
  onClick("wizard-console-open-browser", pane.openConsoleInBrowser);

  try {
    const credentials = await loadTwitchCredentials();
    values.clientId = credentials.clientId;
    values.clientSecret = credentials.clientSecret;
  } catch (error) {
    // The user can still type them in; the authorize step stores what they enter.
    console.error("[Wizard] Stored credentials could not be read:", error);
  }

  // Embedding a page beside another is not offered on every system.
  if (navigator.userAgent.includes("Windows")) await pane.openTwitchConsoleWindow();
  else await pane.attachTwitchPane();

  screens.showStep(0);
  revealPage();
  return () => {
    stopListening();
    stopFollowingDashboard();
    authorization.stop();
    pane.stop();
    windows.close();
  };
}
