// The repeating refreshes that run while Twitch is connected. Starting again replaces the
// running set, so however often the connection is verified there is exactly one set. A
// refresh whose feature the page does not have is simply not scheduled.

import { getClock } from "../../shell/clock";
import { startGuardedStep } from "../../shell/guardedStep";
import { pageState, type RefreshTimers } from "./pageState";

type Task = () => unknown;

export type RefreshName = "refreshDashboard" | "sendHeartbeat" | "refreshRaidTargets" | "refreshMemberFlags" | "refreshViewerChannels";

export type PeriodicRefreshTasks = Partial<Record<RefreshName, Task>>;

export const REFRESH_PERIODS_MS = {
  refreshDashboard: 60_000,
  sendHeartbeat: 60_000,
  refreshRaidTargets: 180_000,
  refreshMemberFlags: 300_000,
  refreshViewerChannels: 180_000,
} as const satisfies Record<RefreshName, number>;

// Run at once when connecting; bookmarks first refresh a full period after connecting.
const RUN_AT_START: readonly RefreshName[] = ["refreshDashboard", "sendHeartbeat", "refreshRaidTargets", "refreshMemberFlags"];

// Started without waiting: a slow or failing refresh never holds up the others.
function runDetached(name: RefreshName, task: Task): void {
  startGuardedStep(`[Dashboard] ${name}`, task);
}

export function startPeriodicRefreshes(tasks: PeriodicRefreshTasks): void {
  stopPeriodicRefreshes();
  for (const name of RUN_AT_START) {
    const task = tasks[name];
    if (task) runDetached(name, task);
  }
  const clock = getClock();
  const handles: RefreshTimers = [];
  for (const name of Object.keys(REFRESH_PERIODS_MS) as RefreshName[]) {
    const task = tasks[name];
    if (task) handles.push(clock.setInterval(() => runDetached(name, task), REFRESH_PERIODS_MS[name]));
  }
  pageState.timers.refresh = handles;
}

export function stopPeriodicRefreshes(): void {
  const timers = pageState.timers.refresh;
  if (!timers) return;
  const clock = getClock();
  for (const handle of timers) clock.clearInterval(handle);
  pageState.timers.refresh = null;
}
