// The header's live-chat indicator, driven by the EventSub session's status changes.

import { appendDiagnosticLog } from "../../store/diagnosticLog";
import type { EventSubStatus } from "../../twitch/eventSubHandlers";

const INDICATOR: Record<string, { text: string; className: string }> = {
  connected: { text: "CHAT: CONNECTED", className: "connected" },
  reconnecting: { text: "CHAT: RECONNECTING", className: "reconnecting" },
};
const OFFLINE = { text: "CHAT: OFFLINE", className: "disconnected" };

export function showChatConnectionStatus(status: EventSubStatus): void {
  const indicator = document.getElementById("chat-connection-status");
  if (indicator) {
    // Own keys only: a status named like an inherited property must not find one.
    const shown = (Object.hasOwn(INDICATOR, status) ? INDICATOR[status] : undefined) ?? OFFLINE;
    indicator.classList.remove("connected", "reconnecting", "disconnected");
    indicator.classList.add(shown.className);
    indicator.textContent = shown.text;
  }
  appendDiagnosticLog("eventsub", `Chat listener status: ${status}`);
}
