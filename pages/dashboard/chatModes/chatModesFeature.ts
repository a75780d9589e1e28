// The MAIN view's chat-mode panel: the four mode buttons and PANIC, shown from the chat settings
// each dashboard refresh reads.

import type { ChatSettingsRecord } from "../page/pageState";
import { applyChatSettings } from "./chatModeButtons";
import { changeChatModeDuration, toggleChatMode, type PostDockNotice } from "./toggleChatMode";

export interface ChatModesFeature {
  applyChatSettings(settings: ChatSettingsRecord): void;
  toggleChatMode(modeKey: string): Promise<void>;
  changeDuration(which: "slow" | "follower"): Promise<void>;
}

export function createChatModes(postDockNotice?: PostDockNotice): ChatModesFeature {
  return {
    applyChatSettings,
    toggleChatMode: (modeKey) => toggleChatMode(modeKey, postDockNotice),
    changeDuration: (which) => changeChatModeDuration(which, postDockNotice),
  };
}
