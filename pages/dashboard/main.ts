// Entry of the dashboard page (index.html).

import { laterParts } from "./laterParts";
import { startDashboard } from "./startDashboard";
import { installStoreParts } from "./storeParts";

installStoreParts();

// The chat event handlers are registered once, before start-up, so that no event of the first
// EventSub session can arrive before its handlers exist.
try {
  await laterParts.registerChatEventHandlers();
} catch (error) {
  console.error("[Dashboard] Registering chat event handlers failed:", error);
}
void startDashboard();
