// The five repeating refreshes that run while Twitch is connected. Starting again replaces the
// running set, so however often the connection is verified there is exactly one set.

import { getClock } from "./clock";
import { laterParts, type LaterParts } from "./laterParts";
import { pageState } from "./pageState";

type RefreshName = "refreshDashboard" | "sendHeartbeat" | "refreshRaidTargets" | "refreshMemberFlags" | "refreshViewerChannels";

export const REFRESH_PERIODS_MS = {
  refreshDashboard: 60_000,
  sendHeartbeat: 60_000,
  refreshRaidTargets: 180_000,
  refreshMemberFlags: 300_000,
  refreshViewerChannels: 180_000,
} as const satisfies Record<RefreshName, number>;

// Started without waiting: a slow or failing refresh never holds up the others, and its
// failure is logged rather than left unhandled.
function runDetached(name: RefreshName): void {
  const report = (error: unknown) => console.error(`[Dashboard] ${name} failed:`, error);
  try {
    const hook = laterParts[name] as LaterParts[RefreshName];
    Promise.resolve(hook()).catch(report);
  } catch (error) {
    report(error);
  }
}

export function startPeriodicRefreshes(): void {
  stopPeriodicRefreshes();
  runDetached("refreshDashboard");
  runDetached("sendHeartbeat");
  runDetached("refreshRaidTargets");
  runDetached("refreshMemberFlags");
  const clock = getClock();
  const every = (name: RefreshName) => clock.setInterval(() => runDetached(name), REFRESH_PERIODS_MS[name]);
  pageState.timers.refresh = {
    dashboard: every("refreshDashboard"),
    heartbeat: every("sendHeartbeat"),
    raidTargets: every("refreshRaidTargets"),
    memberFlags: every("refreshMemberFlags"),
    // Bookmarks first refresh a full period after connecting.
    viewerChannels: every("refreshViewerChannels"),
  };
}

export function stopPeriodicRefreshes(): void {
  const timers = pageState.timers.refresh;
  if (!timers) return;
  const clock = getClock();
  for (const handle of Object.values(timers)) clock.clearInterval(handle);
  pageState.timers.refresh = null;
}
