// The MAIN view's chat-mode panel: the four mode buttons and PANIC, shown from the chat settings
// each dashboard refresh reads.

import { onModerationAction } from "../../twitch/eventSubHandlers";
import type { ChatSettingsRecord } from "../page/pageState";
import { applyChatSettings } from "./chatModeButtons";
import { followShieldModeNotices, loadShieldMode, restorePanicShieldChoice, storePanicShieldChoice, toggleShieldMode } from "./shieldMode";
import { changeChatModeDuration, toggleChatMode, type PostDockNotice } from "./toggleChatMode";

export interface ChatModesFeature {
  // Draws the panel at once; settles once Shield Mode is read too (the first time per channel).
  applyChatSettings(settings: ChatSettingsRecord): Promise<void>;
  toggleChatMode(modeKey: string): Promise<void>;
  changeDuration(which: "slow" | "follower"): Promise<void>;
  toggleShieldMode(): Promise<void>;
  // The streamer's choice of whether PANIC also turns on Shield Mode, kept across restarts.
  storePanicShieldChoice(): Promise<void>;
}

export function createChatModes(postDockNotice?: PostDockNotice): ChatModesFeature {
  onModerationAction(followShieldModeNotices);
  let choiceRestored = false;
  return {
    // The channel's chat settings have arrived: Shield Mode is read alongside, once per channel.
    applyChatSettings: (settings) => {
      applyChatSettings(settings);
      if (!choiceRestored) {
        choiceRestored = true;
        void restorePanicShieldChoice().catch((error: unknown) => console.warn("[ShieldMode] Could not read the PANIC choice:", error));
      }
      return loadShieldMode();
    },
    toggleChatMode: (modeKey) => toggleChatMode(modeKey, postDockNotice),
    changeDuration: (which) => changeChatModeDuration(which, postDockNotice),
    toggleShieldMode: () => toggleShieldMode(),
    storePanicShieldChoice,
  };
}
