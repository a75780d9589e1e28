// The wizard's two actions that reach outside the page: copying the redirect address, and
// starting Twitch's authorization with the values the user entered. The code exchange itself
// happens in the dashboard page, which receives the redirect; the wizard waits for its
// completion notice, and gives the button back when the sign-in ends any other way.

import { invoke } from "../shell/bridge";
import { errorMessage } from "../shell/errorMessage";
import { getClock } from "../shell/clock";
import { listen, type Unlisten } from "../shell/events";
import { closeWindow, WINDOW_CREATED_EVENT, WINDOW_DESTROYED_EVENT, type WindowLifecyclePayload } from "../shell/windows";
import { AUTH_WINDOW_LABEL_PREFIX } from "../twitch/authorizationConstants";
import { endPendingAuthorization, startTwitchOAuthFlow } from "../twitch/authorizationFlow";
import { twitchCredentialProblem } from "../twitch/credentialFormat";
import { DEFAULT_REDIRECT_URI, saveTwitchCredentials } from "../twitch/twitchCredentials";
import { AUTHORIZE_NOTE_ID, type WizardValues } from "./wizardSteps";

const COPIED_MS = 1500;

export const AUTHORIZE_OPENING = "Opening Twitch authorization window...";
export const AUTHORIZE_WAITING = "Waiting for you to authorize on Twitch...";
export const AUTHORIZE_FINISHING = "Connecting to Twitch...";
export const AUTH_WINDOW_CLOSED = "The Twitch window was closed before you approved. Press the button to try again.";
export const TRY_AGAIN = "Press the button to try again.";
// What the host's loopback listener says when Twitch redirected with a refusal.
const SIGN_IN_REFUSED_PREFIX = "Twitch sign-in did not complete: ";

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

export interface WizardAuthorization {
  authorize(button: HTMLButtonElement): Promise<void>;
  // Closes the authorization window this wizard opened, while it is open.
  closeAuthWindow(): Promise<void>;
  stop(): void;
}

export interface WizardAuthorizationOptions {
  // The authorization window this wizard has open (null once it is gone).
  onWindowChange?: (label: string | null) => void;
}

interface Attempt {
  button: HTMLButtonElement;
  label: string | null;
  // The redirect reached the dashboard: from here on only its completion notice ends the wait.
  handedOver: boolean;
  unlisteners: Unlisten[];
  ended: boolean;
}

function showNote(text: string): void {
  const note = document.getElementById(AUTHORIZE_NOTE_ID);
  if (!note) return;
  // Emptied first, so the same words said twice are announced twice.
  note.textContent = "";
  note.textContent = text;
}

// The values reach Twitch only in its form; the steps check them, this guards the way around.
function valuesProblem(values: WizardValues): string {
  const id = twitchCredentialProblem(values.clientId);
  if (id) return `Client ID: ${id} Go back to fix it.`;
  const secret = twitchCredentialProblem(values.clientSecret);
  if (secret) return `Client Secret: ${secret} Go back to fix it.`;
  return "";
}

export function createWizardAuthorization(values: WizardValues, options: WizardAuthorizationOptions = {}): WizardAuthorization {
  let attempt: Attempt | null = null;
  let openWindow: string | null = null;

  function setWindow(label: string | null): void {
    openWindow = label;
    options.onWindowChange?.(label);
  }

  function stopWatching(current: Attempt): void {
    current.ended = true;
    for (const unlisten of current.unlisteners.splice(0)) unlisten();
  }

  // The button is usable again, with its own text, and the note says why.
  function giveBack(current: Attempt, label: string | null, note: string): void {
    stopWatching(current);
    if (attempt === current) attempt = null;
    // Going back and forth redraws the step: the button on show is the one to give back.
    const shown = document.querySelector<HTMLButtonElement>(".wizard-authorize-btn");
    for (const button of new Set([current.button, shown])) {
      if (!button) continue;
      button.disabled = false;
      if (label !== null) button.textContent = label;
    }
    showNote(note);
  }

  function watch(current: Attempt, label: string | null): void {
    const follow = <T>(event: string, handler: (payload: T) => void) => {
      void listen<T>(event, (hostEvent) => {
        if (!current.ended) handler(hostEvent.payload);
      }).then((unlisten) => (current.ended ? unlisten() : void current.unlisteners.push(unlisten)));
    };
    follow<WindowLifecyclePayload>(WINDOW_CREATED_EVENT, (payload) => {
      if (!payload?.label?.startsWith(AUTH_WINDOW_LABEL_PREFIX)) return;
      current.label = payload.label;
      setWindow(payload.label);
    });
    follow<WindowLifecyclePayload>(WINDOW_DESTROYED_EVENT, (payload) => {
      if (!current.label || payload?.label !== current.label) return;
      setWindow(null);
      if (current.handedOver) return;
      console.info("[Wizard] The Twitch authorization window was closed before the approval.");
      // Nothing can answer that sign-in any more.
      endPendingAuthorization().catch(() => undefined);
      giveBack(current, label, AUTH_WINDOW_CLOSED);
    });
    follow<unknown>("oauth-callback", () => {
      current.handedOver = true;
      current.button.textContent = AUTHORIZE_FINISHING;
    });
    follow<unknown>("oauth-callback-error", (payload) => {
      const text = String(payload ?? "");
      // Only Twitch's refusal ends this sign-in; a listener that could not start again leaves
      // the one already running to take the redirect.
      if (!text.startsWith(SIGN_IN_REFUSED_PREFIX) || current.handedOver) return;
      giveBack(current, label, `${text} ${TRY_AGAIN}`);
    });
  }

  async function authorize(button: HTMLButtonElement): Promise<void> {
    const problem = valuesProblem(values);
    if (problem) {
      showNote(problem);
      return;
    }
    if (attempt) stopWatching(attempt);
    const label = button.textContent;
    const current: Attempt = { button, label: null, handedOver: false, unlisteners: [], ended: false };
    attempt = current;
    button.disabled = true;
    button.textContent = AUTHORIZE_OPENING;
    showNote("");
    // Heard from before the window exists, so its creation and closing are not missed.
    watch(current, label);
    try {
      await saveTwitchCredentials({ clientId: values.clientId, clientSecret: values.clientSecret });
      try {
        await invoke("start_oauth_callback_listener");
      } catch (error) {
        console.warn("[Wizard] start_oauth_callback_listener error:", error);
      }
      await startTwitchOAuthFlow(values.clientId);
      // The button stays disabled: the completion notice moves the wizard on.
      if (!current.ended && !current.handedOver) button.textContent = AUTHORIZE_WAITING;
    } catch (error) {
      const message = errorMessage(error);
      console.error("[Wizard] Authorize failed:", message);
      giveBack(current, label, `OAuth Error: ${message}`);
    }
  }

  async function closeAuthWindow(): Promise<void> {
    if (attempt) stopWatching(attempt);
    attempt = null;
    const label = openWindow;
    if (!label) return;
    setWindow(null);
    await closeWindow(label).catch(() => undefined);
  }

  function stop(): void {
    if (attempt) stopWatching(attempt);
    attempt = null;
  }

  return { authorize, closeAuthWindow, stop };
}
