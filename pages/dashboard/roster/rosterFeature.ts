// The MAIN view's roster: the full dashboard refresh, the member-flag refresh, the member
// actions on the cards and the layout buttons.

import type { RosterHandOver } from "./handOver";
import { bindMemberActions } from "./memberActions";
import { refreshDashboard } from "./refreshDashboard";
import { refreshMemberFlags } from "./refreshMemberFlags";
import { pageState } from "../page/pageState";
import { renderRoster } from "./renderRoster";
import { showRosterLayout } from "./rosterLayout";

export type { RosterHandOver };

export interface RosterFeature {
  refreshDashboard(): Promise<void>;
  refreshMemberFlags(): Promise<void>;
  // The layout of the display settings: shown here, stored with the rest of the record there.
  showRosterLayout(layout: string): void;
  // Drawn again from the last chatters and moderators read, after the display settings changed.
  redrawRoster(): void;
}

// Binds the member-action buttons of the page's grids; call once the page's markup is there.
export function createRoster(handOver: RosterHandOver): RosterFeature {
  bindMemberActions(handOver);
  return {
    refreshDashboard: () => refreshDashboard(handOver),
    refreshMemberFlags,
    showRosterLayout,
    redrawRoster: () => renderRoster(pageState.lastChatters, pageState.channelModerators),
  };
}
