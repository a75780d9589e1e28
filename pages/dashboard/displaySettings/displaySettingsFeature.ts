// The display settings record applied at start-up: the member lists' columns, the chat dock's
// placement and text-to-speech. The SETTINGS form that edits the record comes later; until then
// the record is what an earlier version or the layout buttons stored.

import { getSetting } from "../../store/settingsStore";
import { DISPLAY_SETTINGS_KEY } from "../page/displaySettingsKey";
import { parseDisplaySettings, type DisplaySettings } from "./displaySettingsRecord";

// What the other features apply of the record; each is absent while its feature is.
export interface DisplaySettingsHandOver {
  showRosterLayout?: (layout: string) => void;
  setChatDockPlacement?: (mode: string) => void;
  setTtsEnabled?: (enabled: boolean) => void;
}

export interface DisplaySettingsFeature {
  loadDisplaySettings(): Promise<void>;
  applyDisplaySettings(settings: DisplaySettings): void;
}

function setControl(id: string, value: string): void {
  const control = document.getElementById(id) as HTMLSelectElement | HTMLInputElement | null;
  if (control) control.value = value;
}

export function createDisplaySettings(handOver: DisplaySettingsHandOver): DisplaySettingsFeature {
  function applyDisplaySettings(settings: DisplaySettings): void {
    handOver.showRosterLayout?.(settings.columns);
    setControl("setting-chat-dock-mode", settings.chatDockMode);
    handOver.setChatDockPlacement?.(settings.chatDockMode);
    setControl("setting-tts-enabled", settings.ttsEnabled ? "1" : "0");
    handOver.setTtsEnabled?.(settings.ttsEnabled);
  }

  async function loadDisplaySettings(): Promise<void> {
    let settings: DisplaySettings;
    try {
      settings = parseDisplaySettings(await getSetting(DISPLAY_SETTINGS_KEY, ""));
    } catch (error) {
      // Nothing is applied: the dock stays hidden and speech off, as on a first start.
      console.warn("[Settings] Unable to load local display settings:", error);
      return;
    }
    applyDisplaySettings(settings);
  }

  return { loadDisplaySettings, applyDisplaySettings };
}
