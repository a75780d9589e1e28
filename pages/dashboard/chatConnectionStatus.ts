// The header's live-chat indicator, driven by the EventSub session's status changes.

import { laterParts, type EventSubStatus } from "./laterParts";

const INDICATOR: Record<string, { text: string; className: string }> = {
  connected: { text: "CHAT: CONNECTED", className: "connected" },
  reconnecting: { text: "CHAT: RECONNECTING", className: "reconnecting" },
};
const OFFLINE = { text: "CHAT: OFFLINE", className: "disconnected" };

export function showChatConnectionStatus(status: EventSubStatus): void {
  const indicator = document.getElementById("chat-connection-status");
  if (indicator) {
    const shown = Object.hasOwn(INDICATOR, status) ? INDICATOR[status] : OFFLINE;
    indicator.classList.remove("connected", "reconnecting", "disconnected");
    indicator.classList.add(shown.className);
    indicator.textContent = shown.text;
  }
  laterParts.appendDiagnosticLog("eventsub", `Chat listener status: ${status}`);
}
