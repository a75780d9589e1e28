// Starting an authorization: a fresh state value, Twitch's authorization page in a window of
// its own (inside the application) or a popup (in a plain browser). The redirect comes back
// through the host's loopback listener or through the page's own address.

import { getClock } from "../shell/clock";
import { isInsideHost } from "../shell/bridge";
import { closeWindow, createWebviewWindow, listWindows, setFocus } from "../shell/windows";
import { getSetting, setSetting } from "../store/settingsStore";
import {
  AUTH_POPUP_NAME,
  AUTH_WINDOW_HEIGHT,
  AUTH_WINDOW_LABEL_PREFIX,
  AUTH_WINDOW_TITLE,
  AUTH_WINDOW_WIDTH,
  DEFAULT_REDIRECT_URI,
  PENDING_STATE_KEY,
  TWITCH_SCOPES,
} from "./authorizationConstants";
import { identityServiceUrl } from "./identityService";

// encodeURIComponent rather than URLSearchParams: Twitch expects the spaces between scopes
// as %20, not as "+".
export function buildAuthorizationUrl(clientId: string, state: string): string {
  const fields: ReadonlyArray<readonly [string, string]> = [
    ["client_id", clientId.trim()],
    ["redirect_uri", DEFAULT_REDIRECT_URI],
    ["response_type", "code"],
    ["scope", TWITCH_SCOPES.join(" ")],
    ["state", state],
  ];
  const query = fields.map(([name, value]) => `${name}=${encodeURIComponent(value)}`).join("&");
  return `${identityServiceUrl("/oauth2/authorize")}?${query}`;
}

// A second start must not leave the first one's window behind; a window that is already
// going away is no reason to stop.
async function closeOpenAuthWindows(): Promise<void> {
  let windows;
  try {
    windows = await listWindows();
  } catch {
    return;
  }
  for (const { label } of windows) {
    if (!label.startsWith(AUTH_WINDOW_LABEL_PREFIX)) continue;
    try {
      await closeWindow(label);
    } catch {
      // Ignored: the window may have closed by itself meanwhile.
    }
  }
}

async function openAuthWindow(address: string): Promise<void> {
  await closeOpenAuthWindows();
  const label = `${AUTH_WINDOW_LABEL_PREFIX}-${getClock().now()}`;
  const handle = createWebviewWindow(label, {
    url: address,
    title: AUTH_WINDOW_TITLE,
    width: AUTH_WINDOW_WIDTH,
    height: AUTH_WINDOW_HEIGHT,
    center: true,
    resizable: true,
  });
  // Creation is confirmed or refused later by a lifecycle event; whichever comes first decides.
  const failure = await new Promise<{ error?: string } | null>((resolve) => {
    void handle.once("created").then(() => resolve(null));
    void handle.once("error").then((payload) => resolve(payload));
  });
  if (!failure) return;
  const error = new Error(failure.error || "Failed to open the Twitch authorization window.");
  console.warn("[OAuth] Twitch authorization window failed:", error.message);
  throw error;
}

function openPopup(address: string): void {
  const left = window.screenX + (window.outerWidth - AUTH_WINDOW_WIDTH) / 2;
  const top = window.screenY + (window.outerHeight - AUTH_WINDOW_HEIGHT) / 2;
  const features = `width=${AUTH_WINDOW_WIDTH},height=${AUTH_WINDOW_HEIGHT},left=${left},top=${top},scrollbars=yes,status=yes`;
  const popup = window.open(address, AUTH_POPUP_NAME, features);
  if (!popup) window.location.assign(address);
}

async function openAuthWindowLabels(): Promise<string[]> {
  try {
    return (await listWindows()).map(({ label }) => label).filter((label) => label.startsWith(AUTH_WINDOW_LABEL_PREFIX));
  } catch {
    return [];
  }
}

// A sign-in still under way (its state pending, its window open) is brought to the front
// instead of starting another: the loopback listener of the first one still holds the port
// and will take its redirect. True when one was found.
export async function focusPendingAuthorization(): Promise<boolean> {
  if (!isInsideHost()) return false;
  if (!(await getSetting(PENDING_STATE_KEY, ""))) return false;
  const label = (await openAuthWindowLabels()).at(-1);
  if (!label) return false;
  try {
    await setFocus(label);
  } catch {
    return false;
  }
  console.info("[OAuth] A Twitch sign-in is already under way; showing its window.");
  return true;
}

// A refused or cancelled sign-in: its state can no longer be answered.
export async function endPendingAuthorization(): Promise<void> {
  await setSetting(PENDING_STATE_KEY, "");
}

export async function startTwitchOAuthFlow(clientId: string): Promise<void> {
  if (!clientId?.trim()) throw new Error("Please enter a Twitch Client ID first.");
  const state = crypto.randomUUID();
  await setSetting(PENDING_STATE_KEY, state);
  const address = buildAuthorizationUrl(clientId, state);
  console.info(`[OAuth] Launching Twitch auth popup with Client ID: ${clientId.trim()} and Redirect URI: ${DEFAULT_REDIRECT_URI}`);
  if (isInsideHost()) await openAuthWindow(address);
  else openPopup(address);
}
