// The connection check run at start-up, after every authorization and after a settings save:
// validate the token (renewing it once when it no longer validates), complete the broadcaster
// identity from Twitch's answer, then bring the connected dashboard to life.

import { updateChannelHeading } from "../page/header";
import { pageState } from "../page/pageState";
import { startPeriodicRefreshes } from "../page/periodicRefreshes";
import { runGuardedStep, startGuardedStep } from "../../shell/guardedStep";
import type { ConnectionHandOver } from "./handOver";
import { showStreamStatus, updateConnectButton } from "./connectionButton";
import { setFormField } from "./connectionFormFields";
import { refreshAccessToken } from "../../twitch/tokenRefresh";
import { validateAccessToken, type TokenValidation } from "../../twitch/tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../twitch/twitchCredentials";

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
async function handOverStep(name: string, step: (() => unknown) | undefined): Promise<void> {
  if (step) await runGuardedStep(`[Auth] ${name} (after connecting)`, step);
}

async function startConnectedDashboard(handOver: ConnectionHandOver): Promise<void> {
  startPeriodicRefreshes(handOver.refreshes);
  const { setChatChannelLabel, checkForUpdatesInBackground } = handOver;
  if (setChatChannelLabel) await handOverStep("setChatChannelLabel", () => setChatChannelLabel(pageState.credentials.broadcasterName));
  await handOverStep("restoreAppMode", handOver.restoreAppMode);
  await handOverStep("loadChannelInformation", handOver.loadChannelInformation);
  if (checkForUpdatesInBackground) startGuardedStep("[Updater] Background update check", checkForUpdatesInBackground);
}

export async function verifyTwitchConnection(handOver: ConnectionHandOver): Promise<void> {
  try {
    const validation = await validateCurrentToken();
    if (validation.valid) {
      await completeBroadcasterIdentity(validation.data.login, validation.data.user_id);
      await startConnectedDashboard(handOver);
    } else {
      showStreamStatus("TWITCH AUTH INVALID");
    }
  } finally {
    updateConnectButton();
  }
}
