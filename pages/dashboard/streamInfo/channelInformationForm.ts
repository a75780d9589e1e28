// Fills the STREAM INFO form from Twitch: the working channel's title, language, category,
// tags, delay, classifications and branded flag. Only partner channels may set a delay, so the
// delay field is enabled for them alone.

import { fetchBroadcasterInfo, fetchChannelInformation, type HelixChannel } from "../../twitch/helixApi";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { workingChannel } from "../page/workingChannel";
import { pageState } from "../page/pageState";
import { enabledClassificationIds, STREAM_CLASSIFICATIONS } from "./streamClassifications";
import { startGuardedStep } from "../../shell/guardedStep";
import { formShowsOtherChannel, setFormChannel, showSaveAvailability } from "./saveAvailability";
import { showChannelInformationLoaded } from "./streamPreview";

let reloadRunning = false;

function field<T extends HTMLElement = HTMLInputElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// A channel language outside the seven offered ones gets an option of its own, named by its
// code, so the form shows it and a save keeps it instead of sending an empty language.
function showLanguage(select: HTMLSelectElement, code: string): void {
  if (![...select.options].some((option) => option.value === code)) {
    const option = document.createElement("option");
    option.value = code;
    option.textContent = code;
    select.append(option);
  }
  select.value = code;
}

export function fillStreamInfoForm(channel: HelixChannel, isPartner: boolean): void {
  const title = field("stream-title");
  if (title) title.value = text(channel.title);

  const language = field<HTMLSelectElement>("stream-language");
  if (language) showLanguage(language, text(channel.broadcaster_language) || "en");

  const game = field("stream-game");
  if (game) game.value = text(channel.game_name);
  const gameId = field<HTMLElement>("stream-game-id");
  if (gameId) gameId.textContent = `(GAME ID: ${text(channel.game_id) || "-"})`;

  const tags = field("stream-tags");
  if (tags) tags.value = Array.isArray(channel.tags) ? channel.tags.map(String).join(", ") : "";

  const delay = field("stream-delay");
  if (delay) {
    delay.value = channel.delay === undefined || channel.delay === null ? "0" : String(channel.delay);
    delay.disabled = !isPartner;
  }
  const delayNote = field<HTMLElement>("stream-delay-note");
  if (delayNote) delayNote.textContent = isPartner ? "(in seconds)" : "(Partner channels only)";

  const enabled = enabledClassificationIds(channel.content_classification_labels);
  for (const classification of STREAM_CLASSIFICATIONS) {
    const box = field(classification.checkboxId);
    if (box) box.checked = enabled.has(classification.labelId);
  }

  const branded = field<HTMLSelectElement>("stream-is-branded");
  if (branded) branded.value = channel.is_branded_content === true ? "1" : "0";
}

export async function loadChannelInformation(): Promise<void> {
  const { clientId, accessToken } = await loadTwitchCredentials();
  const channel = workingChannel(pageState);
  if (!clientId || !accessToken || !channel.id) return;
  const [information, user] = await Promise.all([
    fetchChannelInformation(clientId, accessToken, channel.id),
    fetchBroadcasterInfo(clientId, accessToken, channel.name),
  ]);
  showSaveAvailability();
  // A failed read has already been logged; the form keeps what it showed.
  if (!information) return;
  // Read for a channel the dashboard has left meanwhile: the new one's is what the form needs.
  if (workingChannel(pageState).id !== channel.id) return loadChannelInformation();
  fillStreamInfoForm(information, user?.broadcaster_type === "partner");
  setFormChannel(channel.id);
  showChannelInformationLoaded();
}

// Keeps the view on the working channel: after a channel switch the form shows the new
// channel's information, so no save can carry one channel's title and tags to another, and SAVE
// is offered only where the user may change them.
export function followWorkingChannel(): void {
  showSaveAvailability();
  if (!formShowsOtherChannel() || reloadRunning) return;
  reloadRunning = true;
  // A failed load leaves the form on the former channel with SAVE disabled; the next call tries again.
  startGuardedStep("[StreamInfo] Loading the channel information", async () => {
    try {
      await loadChannelInformation();
    } finally {
      reloadRunning = false;
    }
  });
}
