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
  | { type: "popout_closed" }
  // The channel the dock shows from now on, posted at every switch and in answer to
  // "channel_request": the chat window shows, sends into and clears that channel only.
  | { type: "channel"; channelId: string; channelName: string }
  // Posted by a chat window as it starts: which channel does the dashboard show?
  | { type: "channel_request" };

export type PostToChatFeed = (message: ChatFeedMessage) => void;

// Listens on the chat feed for what other pages post (the dashboard hears the chat window's
// "channel_request"); returns the way to stop listening.
export type ListenToChatFeed = (handler: (data: unknown) => void) => () => void;

export function listenToChatFeed(handler: (data: unknown) => void): () => void {
  let channel: BroadcastChannel | null = null;
  try {
    channel = new BroadcastChannel(CHAT_FEED_CHANNEL);
    channel.addEventListener("message", (event) => handler((event as MessageEvent).data));
  } catch (error) {
    console.warn("[ChatDock] BroadcastChannel unavailable:", error);
  }
  return () => channel?.close();
}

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
