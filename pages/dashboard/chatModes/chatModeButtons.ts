// The CHAT MODE CONTROLS panel always shows the chat settings Twitch last reported. Each toggle
// is a switch whose label says the mode and its state ("Subscribers-only: ON"), and PANIC reads
// "PANIC OFF" whenever all four restrictions are on, however they got there: the page keeps no
// panic flag of its own.

import { describeTimeout } from "../../chatView/timeoutChoices";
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

// The two durations chosen beside the switches: slow mode's wait in seconds, and how many
// minutes a follower must have followed (0: any follower).
export const SLOW_MODE_WAIT_ID = "slow-mode-wait";
export const FOLLOWER_DURATION_ID = "follower-mode-duration";

export function describeSlowWait(seconds: number): string {
  return describeTimeout(seconds);
}

export function describeFollowerMinutes(minutes: number): string {
  return minutes === 0 ? "any time" : describeTimeout(minutes * 60);
}

// The chosen value, or null on a page without the choice.
export function chosenDuration(id: string): number | null {
  const choice = document.getElementById(id);
  if (!(choice instanceof HTMLSelectElement)) return null;
  const value = Number(choice.value);
  return Number.isInteger(value) && value >= 0 ? value : null;
}

// Shows the value Twitch reports; one set elsewhere (Twitch's own chat, another app) that the list
// lacks gets an entry of its own, so the choice never claims another value than the channel's.
function showDuration(id: string, value: number, describe: (value: number) => string): void {
  const choice = document.getElementById(id);
  if (!(choice instanceof HTMLSelectElement)) return;
  if (![...choice.options].some((option) => option.value === String(value))) {
    const option = document.createElement("option");
    option.value = String(value);
    option.textContent = describe(value);
    choice.append(option);
  }
  choice.value = String(value);
}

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
  const wait = Number(settings.slow_mode_wait_time);
  if (Number.isInteger(wait) && wait > 0) showDuration(SLOW_MODE_WAIT_ID, wait, describeSlowWait);
  const minutes = Number(settings.follower_mode_duration);
  if (settings.follower_mode === true && settings.follower_mode_duration != null && Number.isInteger(minutes) && minutes >= 0) {
    showDuration(FOLLOWER_DURATION_ID, minutes, describeFollowerMinutes);
  }
  const panic = findChatModeButton(PANIC_KEY);
  if (panic) {
    const engaged = isPanicState(settings);
    panic.classList.toggle("active", engaged);
    panic.setAttribute("aria-pressed", String(engaged));
    panic.textContent = engaged ? "PANIC OFF" : "PANIC";
  }
}
