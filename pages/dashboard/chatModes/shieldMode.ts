// Shield Mode, Twitch's lockdown, beside the chat modes: a switch that shows what Twitch reports
// (read once per channel, then followed through Twitch's notifications), a confirmation before
// it is turned off, and the choice to have PANIC turn it on as one of its steps. Turning it on
// asks nothing: it is the protective direction, and in a raid of bots every second counts.

import { errorMessage } from "../../shell/errorMessage";
import { getSetting, setSetting } from "../../store/settingsStore";
import { getShieldModeStatus, setShieldMode } from "../../twitch/helixShieldMode";
import type { ModerationAction } from "../../twitch/moderationActions";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { askToConfirm, showNotice } from "../../ui/dialogs";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const SHIELD_BUTTON_ID = "btn-shield-mode";
export const PANIC_SHIELD_CHOICE_ID = "panic-shield-mode";
export const PANIC_SHIELD_SETTING = "panic_turns_on_shield_mode";
export const SHIELD_OFF_QUESTION = "Turn Shield Mode off? The restrictions it set in your Shield Mode settings are lifted at once.";
export const SHIELD_NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS to use Shield Mode.";

export interface ShieldModeOptions {
  confirm: typeof askToConfirm;
}

// What Twitch last said, for the channel it said it of; null while unknown.
let shown: { channelId: string; active: boolean } | null = null;

export function shieldModeShown(): boolean | null {
  return shown && shown.channelId === workingChannel(pageState).id ? shown.active : null;
}

export function showShieldMode(channelId: string, active: boolean): void {
  shown = { channelId, active };
  const button = document.getElementById(SHIELD_BUTTON_ID);
  if (!button) return;
  button.classList.toggle("active", active);
  button.setAttribute("aria-checked", String(active));
  button.textContent = `Shield Mode: ${active ? "ON" : "OFF"}`;
}

async function actingIds(): Promise<{ clientId: string; accessToken: string; channelId: string; moderatorId: string } | null> {
  const credentials = await loadTwitchCredentials();
  const channelId = workingChannel(pageState).id;
  if (!credentials.clientId || !credentials.accessToken || !credentials.broadcasterId || !channelId) return null;
  return { clientId: credentials.clientId, accessToken: credentials.accessToken, channelId, moderatorId: credentials.broadcasterId };
}

// Read when a channel's chat settings first arrive; afterwards Twitch's notifications keep it.
export async function loadShieldMode(): Promise<void> {
  const ids = await actingIds();
  if (!ids || shown?.channelId === ids.channelId) return;
  try {
    const status = await getShieldModeStatus(ids.clientId, ids.accessToken, ids.channelId, ids.moderatorId);
    showShieldMode(ids.channelId, status.active);
  } catch (error) {
    console.warn("[ShieldMode] Could not read Shield Mode:", errorMessage(error));
  }
}

export function followShieldModeNotices(action: ModerationAction): void {
  if (action.kind !== "shieldmode" && action.kind !== "shieldmodeoff") return;
  if (action.broadcasterId !== workingChannel(pageState).id) return;
  showShieldMode(action.broadcasterId, action.kind === "shieldmode");
}

async function changeShieldMode(active: boolean): Promise<boolean> {
  const ids = await actingIds();
  if (!ids) {
    void showNotice(SHIELD_NOT_CONNECTED);
    return false;
  }
  try {
    const status = await setShieldMode(ids.clientId, ids.accessToken, ids.channelId, active, ids.moderatorId);
    showShieldMode(ids.channelId, status.active);
    return true;
  } catch (error) {
    console.error("[ShieldMode] Unable to change Shield Mode:", error);
    void showNotice(`Twitch could not ${active ? "turn on" : "turn off"} Shield Mode: ${errorMessage(error)}`);
    return false;
  }
}

export async function toggleShieldMode(options: ShieldModeOptions = { confirm: askToConfirm }): Promise<void> {
  const button = document.getElementById(SHIELD_BUTTON_ID) as HTMLButtonElement | null;
  const turnOn = shieldModeShown() !== true;
  if (!turnOn) {
    const confirmed = await options.confirm(SHIELD_OFF_QUESTION, { title: "Turn off Shield Mode", confirmLabel: "Turn off" });
    if (!confirmed) return;
  }
  if (button) button.disabled = true;
  try {
    await changeShieldMode(turnOn);
  } finally {
    if (button) button.disabled = false;
  }
}

export function panicTurnsOnShieldMode(): boolean {
  const choice = document.getElementById(PANIC_SHIELD_CHOICE_ID);
  return choice instanceof HTMLInputElement && choice.checked;
}

// PANIC's own step: on when the streamer chose so and it is not on already.
export async function shieldModeForPanic(): Promise<void> {
  if (!panicTurnsOnShieldMode() || shieldModeShown() === true) return;
  await changeShieldMode(true);
}

// Set once the streamer changed the choice on this page: the stored one, read later, must not
// undo it.
let choiceChanged = false;

export async function restorePanicShieldChoice(): Promise<void> {
  const stored = (await getSetting(PANIC_SHIELD_SETTING, "0")) === "1";
  const choice = document.getElementById(PANIC_SHIELD_CHOICE_ID);
  if (choice instanceof HTMLInputElement && !choiceChanged) choice.checked = stored;
}

export async function storePanicShieldChoice(): Promise<void> {
  choiceChanged = true;
  const choice = document.getElementById(PANIC_SHIELD_CHOICE_ID);
  if (choice instanceof HTMLInputElement) await setSetting(PANIC_SHIELD_SETTING, choice.checked ? "1" : "0");
}

export function forgetShieldModeForTests(): void {
  shown = null;
  choiceChanged = false;
}
