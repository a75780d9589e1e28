// Hands the roster to the dashboard frame: the periodic full refresh and member-flag refresh,
// the REFRESH button (which runs the full refresh) and the layout buttons.

import { installLaterParts } from "./laterParts";
import { refreshDashboard } from "./refreshDashboard";
import { refreshMemberFlags } from "./refreshMemberFlags";
import { chooseRosterLayout } from "./rosterLayout";

export function installRosterParts(): void {
  installLaterParts({ refreshDashboard, refreshMemberFlags, chooseRosterLayout });
}
