// The CHAT MODE CONTROLS panel always shows the chat settings Twitch last reported. Each toggle
// is a switch whose label says the mode and its state ("Subscribers-only: ON"), and PANIC reads
// "PANIC OFF" whenever all four restrictions are on, however they got there: the page keeps no
// panic flag of its own.

import { pageState, type ChatSettingsRecord } from "../page/pageState";

export type ChatModeField = "emote_mode" | "follower_mode" | "subscriber_mode" | "slow_mode";

export interface ChatModeToggle {
  key: string; // the button's data-mode
  label: string; // the switch's name, before its state
  field: ChatModeField;
  noticeName: string;
}

export const CHAT_MODE_TOGGLES: readonly ChatModeToggle[] = [
  { key: "EMOTE ONLY", label: "Emote-only", field: "emote_mode", noticeName: "Emote-only mode" },
  { key: "FOLL ONLY", label: "Followers-only", field: "follower_mode", noticeName: "Followers-only mode" },
  { key: "SUBS ONLY", label: "Subscribers-only", field: "subscriber_mode", noticeName: "Subscribers-only mode" },
  { key: "SLOW MODE", label: "Slow mode", field: "slow_mode", noticeName: "Slow mode" },
];

export const PANIC_KEY = "PANIC";

export function isModeOn(settings: ChatSettingsRecord, field: ChatModeField): boolean {
  return settings[field] === true;
}

export function isPanicState(settings: ChatSettingsRecord): boolean {
  return CHAT_MODE_TOGGLES.every((toggle) => isModeOn(settings, toggle.field));
}

export function findChatModeButton(modeKey: string): HTMLButtonElement | null {
  const selector = modeKey === PANIC_KEY ? ".panic-button" : ".mode-toggle";
  for (const button of document.querySelectorAll<HTMLButtonElement>(selector)) {
    if (button.dataset.mode === modeKey) return button;
  }
  return null;
}

export function applyChatSettings(settings: ChatSettingsRecord): void {
  pageState.chatSettings = settings;
  for (const toggle of CHAT_MODE_TOGGLES) {
    const button = findChatModeButton(toggle.key);
    if (!button) continue;
    const on = isModeOn(settings, toggle.field);
    button.classList.toggle("active", on);
    button.setAttribute("aria-checked", String(on));
    button.textContent = `${toggle.label}: ${on ? "ON" : "OFF"}`;
  }
  const panic = findChatModeButton(PANIC_KEY);
  if (panic) {
    const engaged = isPanicState(settings);
    panic.classList.toggle("active", engaged);
    panic.setAttribute("aria-pressed", String(engaged));
    panic.textContent = engaged ? "PANIC OFF" : "PANIC";
  }
}
