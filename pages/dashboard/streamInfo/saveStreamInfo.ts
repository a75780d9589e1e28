// SAVE STREAM INFO: checks the form, resolves the category by name, and sends the working
// channel's new broadcast settings to Twitch in one change. The form is then reloaded from
// Twitch, so it shows what Twitch actually kept.

import { resolveGameId } from "../../twitch/helixApi";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { loadChannelInformation } from "./channelInformationForm";
import { pageState } from "../page/pageState";
import { STREAM_CLASSIFICATIONS } from "./streamClassifications";
import { normalizeTagsField } from "./streamTags";
import { sendWithTagRejectionRetry, type ChannelChange } from "./tagRejectionRetry";
import { errorMessage } from "../../shell/errorMessage";
import { CREDENTIALS_NOT_READY } from "../page/statusLine";
import { workingChannel } from "../page/workingChannel";
import { BROADCASTER_ONLY_CHANGE, isModeratingOtherChannel } from "../page/broadcasterOnly";
import { saveButton, setSaving } from "./saveAvailability";
import { showNotice } from "../../ui/dialogs";

export { CREDENTIALS_NOT_READY };
export const EMPTY_TITLE = "Stream title cannot be empty.";
export const SAVE_LABEL = "SAVE STREAM INFO";
export const SAVING_LABEL = "UPDATING";
export const MAX_DELAY_SECONDS = 900;

function input(id: string): HTMLInputElement | null {
  return document.getElementById(id) as HTMLInputElement | null;
}

function select(id: string): HTMLSelectElement | null {
  return document.getElementById(id) as HTMLSelectElement | null;
}

// The whole number the field starts with, kept within what Twitch accepts.
export function delaySeconds(text: string): number {
  const seconds = Number.parseInt(text, 10);
  if (!Number.isFinite(seconds)) return 0;
  return Math.min(Math.max(seconds, 0), MAX_DELAY_SECONDS);
}

// The change the form describes, or null after telling the user why nothing can be sent.
async function buildChange(clientId: string, accessToken: string, title: string): Promise<ChannelChange | null> {
  const change: ChannelChange = {
    title,
    broadcaster_language: select("stream-language")?.value ?? "",
  };

  const gameName = (input("stream-game")?.value ?? "").trim();
  if (gameName) {
    const gameId = await resolveGameId(clientId, accessToken, gameName);
    if (!gameId) {
      void showNotice(`Twitch could not find a game/category named "${gameName}". Stream info was not saved.`);
      return null;
    }
    change.game_id = gameId;
  } else {
    // An empty category name clears the category.
    change.game_id = "";
  }

  change.tags = normalizeTagsField();
  change.content_classification_labels = STREAM_CLASSIFICATIONS.map((classification) => ({
    id: classification.labelId,
    is_enabled: input(classification.checkboxId)?.checked === true,
  }));

  // The field is enabled only for partner channels; others may not send a delay at all.
  const delay = input("stream-delay");
  if (delay && !delay.disabled) change.delay = delaySeconds(delay.value);

  change.is_branded_content = select("stream-is-branded")?.value === "1";
  return change;
}

export async function saveStreamInfo(): Promise<void> {
  const { clientId, accessToken } = await loadTwitchCredentials();
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) {
    void showNotice(CREDENTIALS_NOT_READY);
    return;
  }
  // The button is disabled on a moderated channel; this holds for a click that was on its way.
  if (isModeratingOtherChannel(pageState)) {
    void showNotice(`${BROADCASTER_ONLY_CHANGE}.`);
    return;
  }
  const title = (input("stream-title")?.value ?? "").trim();
  if (!title) {
    void showNotice(EMPTY_TITLE);
    return;
  }

  const button = saveButton();
  setSaving(true);
  if (button) button.textContent = SAVING_LABEL;
  try {
    const change = await buildChange(clientId, accessToken, title);
    if (!change) return;
    const dropped = await sendWithTagRejectionRetry(clientId, accessToken, channelId, change);
    await loadChannelInformation();
    void showNotice(
      dropped.length > 0 ? `Stream info saved, but Twitch rejected the tag(s): ${dropped.join(", ")}` : "Stream info saved to Twitch.",
    );
  } catch (error) {
    console.error("[StreamInfo] Unable to save stream info:", error);
    void showNotice(`Twitch could not update your stream info: ${errorMessage(error)}`);
  } finally {
    if (button) button.textContent = SAVE_LABEL;
    setSaving(false);
  }
}
