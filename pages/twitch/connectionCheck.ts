// The connection check run at start-up, after every authorization and after a settings save:
// validate the token (renewing it once when it no longer validates), complete the broadcaster
// identity from Twitch's answer, then bring the connected dashboard to life.

import { updateChannelHeading } from "../dashboard/header";
import { pageState } from "../dashboard/pageState";
import { startPeriodicRefreshes } from "../dashboard/periodicRefreshes";
import { connectionHooks } from "./connectionHooks";
import { showStreamStatus, updateConnectButton } from "./connectionButton";
import { setFormField } from "./connectionFormFields";
import { refreshAccessToken } from "./tokenRefresh";
import { validateAccessToken, type TokenValidation } from "./tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "./twitchCredentials";

async function validateCurrentToken(): Promise<TokenValidation> {
  const first = await validateAccessToken(pageState.credentials.clientId, pageState.credentials.accessToken);
  if (first.valid || !pageState.credentials.refreshToken) return first;
  if (!(await refreshAccessToken())) return first;
  pageState.credentials = await loadTwitchCredentials();
  return validateAccessToken(pageState.credentials.clientId, pageState.credentials.accessToken);
}

async function completeBroadcasterIdentity(login: unknown, userId: unknown): Promise<void> {
  if (!pageState.credentials.broadcasterName && typeof login === "string" && login) {
    setFormField("input-broadcaster-name", login);
    await saveTwitchCredentials({ broadcasterName: login });
    pageState.credentials.broadcasterName = login.trim();
  }
  updateChannelHeading();
  if (!pageState.credentials.broadcasterId && typeof userId === "string" && userId) {
    setFormField("input-broadcaster-id", userId);
    await saveTwitchCredentials({ broadcasterId: userId });
    pageState.credentials.broadcasterId = userId.trim();
  }
}

// One step's failure must not keep the later ones from running.
async function handOverStep(name: string, step: () => unknown): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(`[Auth] ${name} failed after connecting:`, error);
  }
}

async function startConnectedDashboard(): Promise<void> {
  startPeriodicRefreshes();
  await handOverStep("setChatChannelLabel", () => connectionHooks.setChatChannelLabel(pageState.credentials.broadcasterName));
  await handOverStep("restoreAppMode", () => connectionHooks.restoreAppMode());
  await handOverStep("loadChannelInformation", () => connectionHooks.loadChannelInformation());
  Promise.resolve()
    .then(() => connectionHooks.checkForUpdatesInBackground())
    .catch((error) => console.error("[Updater] Background update check failed:", error));
}

export async function verifyTwitchConnection(): Promise<void> {
  try {
    const validation = await validateCurrentToken();
    if (validation.valid) {
      await completeBroadcasterIdentity(validation.data.login, validation.data.user_id);
      await startConnectedDashboard();
    } else {
      showStreamStatus("TWITCH AUTH INVALID");
    }
  } finally {
    updateConnectButton();
  }
}
