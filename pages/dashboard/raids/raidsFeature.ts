// The raids feature as the dashboard wires it: the raid targets (RAID CONFIG and the MAIN view's
// live list) and raiding from the MAIN view.

import { cancelActiveRaid, checkActiveRaid, launchRaid, stopRaidCountdown } from "./raidExecution";
import { dismissRaidResponse, onRaidListClicks, renderRaidTargets } from "./raidTargetLists";
import { loadRaidTargets, refreshRaidTargets, removeRaidTarget, submitRaidTargetForm } from "./raidTargetsFeature";

type Task = () => Promise<void> | void;

export interface RaidsFeature {
  loadRaidTargets: Task;
  checkActiveRaid: Task;
  refreshRaidTargets: Task;
  stopRaidCountdown: Task;
  submitRaidTargetForm: Task;
  dismissRaidResponse: Task;
  cancelActiveRaid: Task;
  // Runs before RAID CONFIG opens; false keeps the current view.
  mayOpenRaidConfig: () => boolean;
}

// Call once the page's markup is there.
export function createRaids(): RaidsFeature {
  onRaidListClicks(launchRaid, removeRaidTarget);
  return {
    loadRaidTargets,
    checkActiveRaid,
    refreshRaidTargets,
    stopRaidCountdown,
    submitRaidTargetForm,
    dismissRaidResponse,
    cancelActiveRaid,
    // The operating modes keep RAID CONFIG closed in moderator mode and for a while after it;
    // when it opens, the stream durations are drawn afresh.
    mayOpenRaidConfig: () => {
      renderRaidTargets();
      return true;
    },
  };
}
