// The MAIN view's roster: the full dashboard refresh, the member-flag refresh, the member
// actions on the cards and the layout buttons.

import type { RosterHandOver } from "./handOver";
import { bindMemberActions } from "./memberActions";
import { refreshDashboard } from "./refreshDashboard";
import { refreshMemberFlags } from "./refreshMemberFlags";
import { chooseRosterLayout, showRosterLayout } from "./rosterLayout";

export type { RosterHandOver };

export interface RosterFeature {
  refreshDashboard(): Promise<void>;
  refreshMemberFlags(): Promise<void>;
  chooseRosterLayout(layout: string): Promise<void>;
  // The stored layout at start-up: shown, not stored again.
  showRosterLayout(layout: string): void;
}

// Binds the member-action buttons of the page's grids; call once the page's markup is there.
export function createRoster(handOver: RosterHandOver): RosterFeature {
  bindMemberActions(handOver);
  return {
    refreshDashboard: () => refreshDashboard(handOver),
    refreshMemberFlags,
    chooseRosterLayout,
    showRosterLayout,
  };
}
