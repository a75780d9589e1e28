// The connection check run at start-up, after every authorization and after a settings save:
// validate the token (renewing it once when it no longer validates), complete the broadcaster
// identity from Twitch's answer, then bring the connected dashboard to life.

import { updateChannelHeading } from "../page/header";
import { pageState } from "../page/pageState";
import { startPeriodicRefreshes } from "../page/periodicRefreshes";
import { runGuardedStep, startGuardedStep } from "../../shell/guardedStep";
import type { ConnectionHandOver } from "./handOver";
import { showStreamStatus, TWITCH_UNREACHABLE_STATUS, updateConnectButton } from "./connectionButton";
import { clearSignInLost } from "./userTokenWatch";
import { missingScopes, showMissingScopes } from "./scopeCheck";
import { getClock } from "../../shell/clock";
import { setFormField } from "./connectionFormFields";
import { refreshAccessToken } from "../../twitch/tokenRefresh";
import { validateAccessToken, type TokenValidation } from "../../twitch/tokenChecks";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../twitch/twitchCredentials";

// A check that got no answer from Twitch (no status) says nothing about the token.
function unanswered(validation: TokenValidation): boolean {
  return !validation.valid && validation.status === undefined && Boolean(pageState.credentials.accessToken);
}

async function validateCurrentToken(): Promise<TokenValidation> {
  const first = await validateAccessToken(pageState.credentials.clientId, pageState.credentials.accessToken);
  if (first.valid || unanswered(first) || !pageState.credentials.refreshToken) return first;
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

// While Twitch cannot be reached the check is asked again: after 2, 4, 8 and 16 seconds, then
// every 30 seconds, until Twitch answers.
export function recheckDelayMs(attempt: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.min(attempt, 5));
}

let recheckTimer: ReturnType<ReturnType<typeof getClock>["setTimeout"]> | null = null;
let recheckAttempts = 0;

// Also for a disconnect: nothing is left to check.
export function cancelRecheck(): void {
  if (recheckTimer !== null) getClock().clearTimeout(recheckTimer);
  recheckTimer = null;
}

function scheduleRecheck(handOver: ConnectionHandOver): void {
  recheckAttempts += 1;
  const delay = recheckDelayMs(recheckAttempts);
  console.warn(`[Auth] Twitch could not be reached to check the token; trying again in ${delay / 1000} s.`);
  recheckTimer = getClock().setTimeout(() => {
    recheckTimer = null;
    verifyTwitchConnection(handOver).catch((error: unknown) => console.error("[Auth] Connection check failed:", error));
  }, delay);
}

export async function verifyTwitchConnection(handOver: ConnectionHandOver): Promise<void> {
  cancelRecheck();
  try {
    const validation = await validateCurrentToken();
    if (unanswered(validation)) {
      showStreamStatus(TWITCH_UNREACHABLE_STATUS);
      scheduleRecheck(handOver);
      return;
    }
    recheckAttempts = 0;
    clearSignInLost();
    if (validation.valid) {
      showMissingScopes(missingScopes(validation.data.scopes));
      await completeBroadcasterIdentity(validation.data.login, validation.data.user_id);
      await startConnectedDashboard(handOver);
    } else {
      showStreamStatus("TWITCH AUTH INVALID");
    }
  } finally {
    updateConnectButton();
  }
}
