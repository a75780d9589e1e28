// A click on one of the five chat-mode buttons: one restriction flipped, or PANIC switching
// all four on (or, when all four are already on, all four off). The panel is redrawn from
// Twitch's answer, so it never shows a state Twitch did not confirm.

import { updateChatSettings } from "../../twitch/helixApi";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import {
  applyChatSettings,
  CHAT_MODE_TOGGLES,
  chosenDuration,
  describeFollowerMinutes,
  describeSlowWait,
  findChatModeButton,
  FOLLOWER_DURATION_ID,
  isModeOn,
  isPanicState,
  PANIC_KEY,
  SLOW_MODE_WAIT_ID,
  type ChatModeToggle,
} from "./chatModeButtons";
import { workingChannel } from "../page/workingChannel";
import { shieldModeForPanic } from "./shieldMode";
import { pageState, type ChatSettingsRecord } from "../page/pageState";
import { errorMessage } from "../../shell/errorMessage";
import { showNotice } from "../../ui/dialogs";

export const CHAT_SETTINGS_NOT_READY = "Chat settings are not available yet. Please wait for the Twitch connection to finish loading.";
// Without stored credentials nothing is loading: the user has to connect first.
export const TWITCH_NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS to change chat modes.";
export const PANIC_ENGAGED_NOTICE = "Panic mode engaged — chat locked down.";
export const PANIC_LIFTED_NOTICE = "Panic mode lifted — chat restrictions cleared.";

// Twitch wants a wait time whenever slow mode goes on; 30 seconds unless one is already set.
const DEFAULT_SLOW_MODE_WAIT_SECONDS = 30;

interface ChatModeChange {
  body: ChatSettingsRecord;
  notice: string;
}

function slowModeWaitTime(settings: ChatSettingsRecord): number {
  const current = Number(settings.slow_mode_wait_time);
  return Number.isFinite(current) && current > 0 ? current : DEFAULT_SLOW_MODE_WAIT_SECONDS;
}

function panicChange(settings: ChatSettingsRecord): ChatModeChange {
  // Decided from what the panel showed before the click, so the notice matches what is sent.
  const engage = !isPanicState(settings);
  const body: ChatSettingsRecord = {};
  for (const toggle of CHAT_MODE_TOGGLES) body[toggle.field] = engage;
  return { body, notice: engage ? PANIC_ENGAGED_NOTICE : PANIC_LIFTED_NOTICE };
}

function toggleChange(settings: ChatSettingsRecord, toggle: ChatModeToggle): ChatModeChange {
  const enable = !isModeOn(settings, toggle.field);
  return {
    body: { [toggle.field]: enable },
    notice: `${toggle.noticeName} ${enable ? "enabled" : "disabled"}.`,
  };
}

function buildChange(settings: ChatSettingsRecord, modeKey: string): ChatModeChange | null {
  if (modeKey === PANIC_KEY) return panicChange(settings);
  const toggle = CHAT_MODE_TOGGLES.find((entry) => entry.key === modeKey);
  return toggle ? toggleChange(settings, toggle) : null;
}

// A one-line notice in the chat dock after a change; absent while the page has no dock.
export type PostDockNotice = ((text: string) => void) | undefined;

// Sends one change and says what happened: the panel is redrawn from Twitch's answer and the
// dock gets the notice; a refusal shows Twitch's message and puts the panel back to what the
// channel has. True when Twitch made the change.
async function sendChatSettings(
  credentials: TwitchCredentials,
  channelId: string,
  change: ChatModeChange,
  settings: ChatSettingsRecord,
  postDockNotice: PostDockNotice,
): Promise<boolean> {
  try {
    const answer = await updateChatSettings(
      credentials.clientId,
      credentials.accessToken,
      channelId,
      credentials.broadcasterId,
      change.body,
    );
    // Without a record from Twitch, the last known settings with this change are the best
    // picture of the channel; another answer may have replaced them while this one ran.
    applyChatSettings(answer ?? { ...(pageState.chatSettings ?? settings), ...change.body });
  } catch (error) {
    console.error("[ChatSettings] Unable to update mode:", error);
    applyChatSettings(pageState.chatSettings ?? settings);
    void showNotice(`Twitch could not update chat settings: ${errorMessage(error)}`);
    return false;
  }
  // A failing dock must not make a change Twitch made look refused.
  if (postDockNotice) {
    try {
      postDockNotice(change.notice);
    } catch (error) {
      console.error("[ChatSettings] Unable to post the dock notice:", error);
    }
  }
  return true;
}

// Stored credentials and the working channel, or null after telling the user to connect first.
async function connectedChannel(): Promise<{ credentials: TwitchCredentials; channelId: string } | null> {
  const credentials = await loadTwitchCredentials();
  const channelId = workingChannel(pageState).id;
  if (!credentials.clientId || !credentials.accessToken || !channelId) {
    void showNotice(TWITCH_NOT_CONNECTED);
    return null;
  }
  return { credentials, channelId };
}

export async function toggleChatMode(modeKey: string, postDockNotice?: PostDockNotice): Promise<void> {
  // The change is computed from the settings as the panel showed them at the click.
  const settings = pageState.chatSettings;
  const connected = await connectedChannel();
  if (!connected) return;
  if (!settings) {
    void showNotice(CHAT_SETTINGS_NOT_READY);
    return;
  }
  const button = findChatModeButton(modeKey);
  if (!button) return;
  const change = buildChange(settings, modeKey);
  if (!change) return;
  // Both the slow-mode toggle and an engaging PANIC switch slow mode on, with the chosen wait.
  if (change.body.slow_mode === true) change.body.slow_mode_wait_time = chosenDuration(SLOW_MODE_WAIT_ID) ?? slowModeWaitTime(settings);
  // Any follower is Twitch's own default, so that choice sends no duration.
  const followed = chosenDuration(FOLLOWER_DURATION_ID);
  if (change.body.follower_mode === true && followed) change.body.follower_mode_duration = followed;

  button.disabled = true;
  try {
    const sent = await sendChatSettings(connected.credentials, connected.channelId, change, settings, postDockNotice);
    // Shield Mode is PANIC's last step, when chosen: the chat is locked first, whatever Twitch
    // answers about Shield Mode.
    if (sent && modeKey === PANIC_KEY && change.body.slow_mode === true) await shieldModeForPanic();
  } finally {
    button.disabled = false;
  }
}

// A duration chosen while its mode is on applies at once; while the mode is off it waits for the
// switch. A refusal puts the choice back to what the channel has.
export async function changeChatModeDuration(which: "slow" | "follower", postDockNotice?: PostDockNotice): Promise<void> {
  const settings = pageState.chatSettings;
  const field = which === "slow" ? "slow_mode" : "follower_mode";
  if (!settings || !isModeOn(settings, field)) return;
  const value = chosenDuration(which === "slow" ? SLOW_MODE_WAIT_ID : FOLLOWER_DURATION_ID);
  if (value === null) return;
  const connected = await connectedChannel();
  if (!connected) return;
  const change: ChatModeChange =
    which === "slow"
      ? { body: { slow_mode: true, slow_mode_wait_time: value }, notice: `Slow mode: one message every ${describeSlowWait(value)}.` }
      : {
          body: { follower_mode: true, follower_mode_duration: value },
          notice:
            value === 0
              ? "Followers-only mode: any follower may chat."
              : `Followers-only mode: followed for at least ${describeFollowerMinutes(value)}.`,
        };
  await sendChatSettings(connected.credentials, connected.channelId, change, settings, postDockNotice);
}
