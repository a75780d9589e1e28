// The chat window's end of the chat feed: everything the dashboard shows in its dock arrives
// here in order and is shown the same way. The handle is opened first thing at start-up and
// holds what arrives until the window has loaded its history, so nothing falls in between.

import { CHAT_FEED_CHANNEL, type ChatFeedMessage } from "../chatView/chatFeed";
import type { ChatMessageRow, HeldMessage } from "../store/chatHistoryStore";
import type { ChatWindowView } from "./chatWindowView";

export interface ChatFeedReceiver {
  post(message: ChatFeedMessage): void;
  // The channel the dashboard names, asked for once; null when it has not answered in time
  // (no dashboard, or no BroadcastChannel).
  askForChannel(timeoutMs: number): Promise<{ channelId: string; channelName: string } | null>;
  // Shows what was held back, then each message as it comes.
  listenChatFeed(view: ChatWindowView): void;
  close(): void;
}

type FeedChannel = Pick<BroadcastChannel, "postMessage" | "addEventListener" | "close">;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Another page of this app could post anything on the channel; only well-formed messages act.
export function applyChatFeedMessage(view: ChatWindowView, message: unknown): void {
  if (!isRecord(message)) return;
  switch (message.type) {
    case "message":
      if (isRecord(message.row) && typeof message.row.id === "number") view.showRow(message.row as unknown as ChatMessageRow);
      break;
    case "risk_hint":
      if (typeof message.rowId === "number" && typeof message.riskHint === "string" && message.riskHint) {
        view.showRiskHint(message.rowId, message.riskHint);
      }
      break;
    case "delete":
      if (typeof message.messageId === "string" && message.messageId) view.showDeleted(message.messageId);
      break;
    case "notice":
      if (typeof message.text === "string") view.showNotice(message.text);
      break;
    case "automod_hold":
      if (isRecord(message.row) && typeof message.row.message_id === "string") view.showHeld(message.row as unknown as HeldMessage);
      break;
    case "automod_resolved":
      if (typeof message.messageId === "string" && message.messageId) view.removeHeld(message.messageId);
      break;
    case "channel":
      if (typeof message.channelId === "string" && message.channelId) {
        view.followChannel(message.channelId, typeof message.channelName === "string" ? message.channelName : "");
      }
      break;
    // "popout_closed": this page has no dock to bring back; "channel_request" is for the
    // dashboard. Anything else is not ours.
    default:
      break;
  }
}

export function openChatFeedReceiver(openChannel: () => FeedChannel = () => new BroadcastChannel(CHAT_FEED_CHANNEL)): ChatFeedReceiver {
  let channel: FeedChannel | null = null;
  const waiting: unknown[] = [];
  let view: ChatWindowView | null = null;
  let channelAnswer: ((data: Record<string, unknown>) => void) | null = null;

  function receive(data: unknown): void {
    if (channelAnswer && isRecord(data) && data.type === "channel") channelAnswer(data);
    if (!view) {
      waiting.push(data);
      return;
    }
    try {
      applyChatFeedMessage(view, data);
    } catch (error) {
      console.error("[ChatDock] Chat feed message failed:", error);
    }
  }

  try {
    channel = openChannel();
    channel.addEventListener("message", (event) => receive((event as MessageEvent).data));
  } catch (error) {
    console.warn("[ChatDock] BroadcastChannel unavailable:", error);
  }

  return {
    post(message) {
      try {
        channel?.postMessage(message);
      } catch (error) {
        console.warn("[ChatDock] Chat feed post failed:", error);
      }
    },
    askForChannel(timeoutMs) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          channelAnswer = null;
          resolve(null);
        }, timeoutMs);
        channelAnswer = (data) => {
          if (typeof data.channelId !== "string" || !data.channelId) return;
          clearTimeout(timer);
          channelAnswer = null;
          resolve({ channelId: data.channelId, channelName: typeof data.channelName === "string" ? data.channelName : "" });
        };
        this.post({ type: "channel_request" });
      });
    },
    listenChatFeed(target) {
      view = target;
      for (const data of waiting.splice(0)) receive(data);
    },
    close() {
      channel?.close();
      channel = null;
    },
  };
}
