// Whether SAVE STREAM INFO can be pressed: not while a save runs, not while the form still shows
// another channel than the working one (a save would carry that channel's title and tags over),
// and not on a moderated channel, whose information Twitch lets only its broadcaster change.
// A disabled button says why.

import { BROADCASTER_ONLY_CHANGE, isModeratingOtherChannel, markBroadcasterOnly } from "../page/broadcasterOnly";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const SAVE_BUTTON_ID = "btn-save-stream-info";
export const FORM_LOADING_TEXT = "Loading this channel's stream information…";

let saving = false;
// The channel whose information the form shows; empty until the form was first filled.
let formChannelId = "";

export function saveButton(): HTMLButtonElement | null {
  return document.getElementById(SAVE_BUTTON_ID) as HTMLButtonElement | null;
}

export function formChannel(): string {
  return formChannelId;
}

export function formShowsOtherChannel(): boolean {
  return formChannelId !== "" && formChannelId !== workingChannel(pageState).id;
}

export function setFormChannel(channelId: string): void {
  formChannelId = channelId;
  showSaveAvailability();
}

export function setSaving(running: boolean): void {
  saving = running;
  showSaveAvailability();
}

export function showSaveAvailability(): void {
  const button = saveButton();
  if (!button) return;
  const broadcasterOnly = isModeratingOtherChannel(pageState);
  const stale = !broadcasterOnly && formShowsOtherChannel();
  markBroadcasterOnly(button, broadcasterOnly ? BROADCASTER_ONLY_CHANGE : stale ? FORM_LOADING_TEXT : null);
  // Only the broadcaster-only state is styled as such.
  if (stale) button.classList.remove("broadcaster-only");
  button.disabled = saving || broadcasterOnly || stale;
}

export function resetStreamInfoChannelForTests(): void {
  saving = false;
  formChannelId = "";
}
