// The chat feed channel: what the dashboard shows in its dock goes on to the chat window.
// Without BroadcastChannel nothing is forwarded and the dock works on its own.

import type { ChatMessageRow, HeldMessage } from "../store/chatHistoryStore";

export const CHAT_FEED_CHANNEL = "mirvak_chat_feed";

export type ChatFeedMessage =
  | { type: "message"; row: ChatMessageRow }
  | { type: "risk_hint"; rowId: number; riskHint: string }
  | { type: "delete"; messageId: string }
  | { type: "notice"; text: string }
  | { type: "automod_hold"; row: HeldMessage }
  | { type: "automod_resolved"; messageId: string }
  // The chat window has closed (posted by it as it unloads, and by the dashboard once the dock
  // is back).
  | { type: "popout_closed" };

export type PostToChatFeed = (message: ChatFeedMessage) => void;

export function openChatFeed(): PostToChatFeed {
  let channel: BroadcastChannel | null = null;
  try {
    channel = new BroadcastChannel(CHAT_FEED_CHANNEL);
  } catch (error) {
    console.warn("[ChatDock] BroadcastChannel unavailable:", error);
  }
  return (message) => {
    try {
      channel?.postMessage(message);
    } catch (error) {
      console.warn("[ChatDock] Chat feed post failed:", error);
    }
  };
}
