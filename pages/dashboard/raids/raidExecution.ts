// Raiding from the MAIN view: starting a raid on a live target, the 90 seconds the dashboard
// holds it as in progress with its countdown, cancelling it, and picking up a raid Twitch reports.
// A raid always goes out from the user's own channel, whatever the working channel.

import { errorMessage } from "../../shell/errorMessage";
import { getClock } from "../../shell/clock";
import { cancelRaid, readActiveRaidStatus, startRaid } from "../../twitch/helixApi";
import { pageState } from "../page/pageState";
import { renderRaidBanner } from "./raidBanner";
import { OWN_CHANNEL_OFFLINE, renderRaidTargets, showRaidResponse } from "./raidTargetLists";
import { isOwnChannelLive, refreshOwnChannelLive, resetOwnChannelLiveForTests } from "./ownChannelLive";

export const RAID_HOLD_SECONDS = 90;
const TICK_MS = 1_000;

// Set while a start request is on its way, so a second click cannot send a second raid.
let launchPending = false;

export function resetRaidExecutionForTests(): void {
  launchPending = false;
  resetOwnChannelLiveForTests();
}

function stopCountdownTimer(): void {
  if (pageState.timers.raidCountdown !== null) getClock().clearInterval(pageState.timers.raidCountdown);
  pageState.timers.raidCountdown = null;
}

export function clearActiveRaid(): void {
  stopCountdownTimer();
  pageState.activeRaid = null;
  renderRaidBanner();
}

function tick(): void {
  const raid = pageState.activeRaid;
  if (!raid) {
    stopCountdownTimer();
    return;
  }
  raid.remainingSeconds -= 1;
  if (raid.remainingSeconds <= 0) {
    clearActiveRaid();
    renderRaidTargets();
    return;
  }
  renderRaidBanner();
}

function startCountdown(): void {
  stopCountdownTimer();
  pageState.timers.raidCountdown = getClock().setInterval(tick, TICK_MS);
  renderRaidBanner();
}

export async function launchRaid(targetUserId: string, targetLogin: string): Promise<void> {
  if (!targetUserId || launchPending) return;
  if (pageState.activeRaid) {
    showRaidResponse("A raid is already in progress.");
    return;
  }
  // A button drawn while the own channel was live may outlast it: Twitch would refuse anyway.
  if (!isOwnChannelLive()) {
    showRaidResponse(`${OWN_CHANNEL_OFFLINE}.`);
    renderRaidTargets();
    return;
  }
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  launchPending = true;
  try {
    await startRaid(clientId, accessToken, broadcasterId, targetUserId);
  } catch (error) {
    console.error("[Raid] Unable to start raid:", error);
    showRaidResponse(`Raid failed: ${errorMessage(error)}`);
    return;
  } finally {
    launchPending = false;
  }
  pageState.activeRaid = {
    toBroadcasterId: targetUserId,
    toBroadcasterLogin: targetLogin,
    toBroadcasterName: targetLogin,
    viewerCount: null,
    createdAt: new Date(getClock().now()).toISOString(),
    remainingSeconds: RAID_HOLD_SECONDS,
  };
  startCountdown();
  renderRaidTargets();
  showRaidResponse(`Raid request accepted by Twitch for ${targetLogin.toUpperCase()}.`);
}

export async function cancelActiveRaid(): Promise<void> {
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  let cancelled: boolean;
  try {
    cancelled = await cancelRaid(clientId, accessToken, broadcasterId);
  } catch (error) {
    console.error("[Raid] Unable to cancel raid:", error);
    showRaidResponse(`Cancel failed: ${errorMessage(error)}`);
    return;
  }
  clearActiveRaid();
  renderRaidTargets();
  showRaidResponse(cancelled ? "Raid cancelled." : "No active raid to cancel.");
}

function secondsLeftOf(createdAt: string): number {
  const created = Date.parse(createdAt);
  // A raid reported without a readable creation time is taken as just created.
  const elapsed = Number.isNaN(created) ? 0 : Math.floor((getClock().now() - created) / 1000);
  return Math.max(0, RAID_HOLD_SECONDS - Math.max(0, elapsed));
}

export async function checkActiveRaid(): Promise<void> {
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  if (!clientId || !accessToken || !broadcasterId) return;
  // Every dashboard refresh ends here, so the RAID buttons follow the own channel's live state
  // while another channel is the working one.
  await refreshOwnChannelLive();
  let reported;
  try {
    reported = await readActiveRaidStatus(clientId, accessToken, broadcasterId);
  } catch (error) {
    // Twitch has no read of a pending raid and refuses this one: not knowing is not "no
    // raid", so a raid started here keeps its countdown.
    console.debug("[Raid] Raid status not available:", errorMessage(error));
    renderRaidBanner();
    renderRaidTargets();
    return;
  }
  if (reported) {
    const remainingSeconds = secondsLeftOf(reported.createdAt);
    if (remainingSeconds > 0) {
      pageState.activeRaid = { ...reported, remainingSeconds };
      startCountdown();
    } else if (pageState.activeRaid) {
      clearActiveRaid();
    }
  } else if (pageState.activeRaid) {
    // Twitch answered and reports none: the raid is over.
    clearActiveRaid();
  }
  renderRaidBanner();
  renderRaidTargets();
}

// Disconnecting ends what the dashboard holds of a raid.
export function stopRaidCountdown(): void {
  clearActiveRaid();
  renderRaidTargets();
}
