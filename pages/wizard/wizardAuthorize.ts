// The wizard's two actions that reach outside the page: copying the redirect address, and
// starting Twitch's authorization with the values the user entered. The code exchange itself
// happens in the dashboard page, which receives the redirect; the wizard waits for its
// completion notice.

import { invoke } from "../shell/bridge";
import { errorMessage } from "../shell/errorMessage";
import { getClock } from "../shell/clock";
import { startTwitchOAuthFlow } from "../twitch/authorizationFlow";
import { DEFAULT_REDIRECT_URI, saveTwitchCredentials } from "../twitch/twitchCredentials";
import type { WizardValues } from "./wizardSteps";

const COPIED_MS = 1500;

export async function copyRedirectUri(button: HTMLButtonElement): Promise<void> {
  try {
    await navigator.clipboard.writeText(DEFAULT_REDIRECT_URI);
  } catch (error) {
    console.warn("[Wizard] Clipboard copy failed:", error);
    return;
  }
  button.textContent = "✅ Copied!";
  button.classList.add("copied");
  getClock().setTimeout(() => {
    button.textContent = "📋 Copy";
    button.classList.remove("copied");
  }, COPIED_MS);
}

export async function authorizeFromWizard(values: WizardValues, button: HTMLButtonElement): Promise<void> {
  const label = button.textContent;
  button.disabled = true;
  button.textContent = "Opening Twitch authorization window...";
  try {
    await saveTwitchCredentials({ clientId: values.clientId, clientSecret: values.clientSecret });
    try {
      await invoke("start_oauth_callback_listener");
    } catch (error) {
      console.warn("[Wizard] start_oauth_callback_listener error:", error);
    }
    await startTwitchOAuthFlow(values.clientId);
    // The button stays disabled: the completion notice moves the wizard on.
  } catch (error) {
    const message = errorMessage(error);
    console.error("[Wizard] Authorize failed:", message);
    window.alert(`OAuth Error: ${message}`);
    button.disabled = false;
    button.textContent = label;
  }
}
