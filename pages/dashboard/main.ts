// Entry of the dashboard page (index.html).

import { installChannelActivation } from "./channelActivation";
import { installChatModeAndStreamInfoParts } from "./chatModeAndStreamInfoParts";
import { laterParts } from "./laterParts";
import { installRosterParts } from "./rosterParts";
import { startDashboard } from "./startDashboard";
import { installStoreParts } from "./storeParts";
import { installEventSubParts } from "./eventSubParts";
import { installTwitchParts } from "./twitchParts";

installStoreParts();
installEventSubParts();
installTwitchParts();
installChannelActivation();
installChatModeAndStreamInfoParts();
// After the channel activation, whose token-only refresh stands in until the roster exists.
installRosterParts();

// The chat event handlers are registered once, before start-up, so that no event of the first
// EventSub session can arrive before its handlers exist.
try {
  await laterParts.registerChatEventHandlers();
} catch (error) {
  console.error("[Dashboard] Registering chat event handlers failed:", error);
}
void startDashboard();
