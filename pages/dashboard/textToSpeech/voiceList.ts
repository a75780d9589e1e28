// The TTS Voice select of the SETTINGS view, filled from the service's voice list. Voices are
// grouped by runs of one "{language} ({variant})" label in the service's own order, not sorted.
// Every text comes from outside and goes in as plain text.

import type { TtsVoiceSettings } from "./ttsRequests";

const VOICE_SELECT_ID = "setting-tts-voice";

function option(value: string, text: string): HTMLOptionElement {
  const element = document.createElement("option");
  element.value = value;
  element.textContent = text;
  return element;
}

export function fillVoiceSelect(settings: TtsVoiceSettings | null): void {
  const select = document.getElementById(VOICE_SELECT_ID) as HTMLSelectElement | null;
  if (!select) return;
  if (!settings) {
    select.replaceChildren(option("", "Connect with Twitch to load voices"));
    return;
  }
  if (settings.voices.length === 0) {
    select.replaceChildren(option("", "No voices available"));
    return;
  }
  const fragment = document.createDocumentFragment();
  let group: HTMLOptGroupElement | null = null;
  let selected: HTMLOptionElement | null = null;
  for (const voice of settings.voices) {
    const label = `${voice.language} (${voice.variant})`;
    if (!group || group.label !== label) {
      group = document.createElement("optgroup");
      group.label = label;
      fragment.append(group);
    }
    const entry = option(voice.id, `${voice.id} - ${voice.gender}`);
    if (voice.id === settings.voiceId) selected = entry;
    group.append(entry);
  }
  select.replaceChildren(fragment);
  if (selected) selected.selected = true;
}
