// The display settings: one record in the settings store, edited in the SETTINGS view and
// applied at start-up, after SAVE, after a wallpaper change and (only the columns) by the
// roster's layout buttons. Every write stores the whole record, built from the form.

import { applyPanelOpacity } from "../../appearance/applyScheme";
import { getSetting, setSetting } from "../../store/settingsStore";
import { DISPLAY_SETTINGS_KEY } from "../page/displaySettingsKey";
import { pageState } from "../page/pageState";
import { readDisplaySettingsForm, showPanelOpacityLabel, writeDisplaySettingsForm } from "./displaySettingsForm";
import { parseDisplaySettings, type DisplaySettings } from "./displaySettingsRecord";

export { readDisplaySettingsForm };

// What the other features apply of the record; each is absent while its feature is.
export interface DisplaySettingsHandOver {
  showRosterLayout?: (layout: string) => void;
  // The roster drawn again from the last chatters and moderators read.
  redrawRoster?: () => void;
  applyWallpaper?: (path: string, position: string) => void;
  setChatDockPlacement?: (mode: string) => void;
  setTtsEnabled?: (enabled: boolean) => void;
  saveTtsVoice?: (voiceId: string) => Promise<boolean>;
}

export interface DisplaySettingsFeature {
  loadDisplaySettings(): Promise<void>;
  applyDisplaySettings(settings: DisplaySettings): void;
  saveDisplaySettings(): Promise<void>;
  // The form's record with these fields changed, stored and applied (the wallpaper buttons).
  storeDisplaySettingsForm(changes?: Partial<DisplaySettings>): Promise<DisplaySettings>;
  previewPanelOpacity(percent: string): void;
  chooseRosterLayout(layout: string): Promise<void>;
}

const BASE_FONT_SIZE = 14;

function applyFontSize(fontSize: string): void {
  const size = Number(fontSize);
  const px = Number.isFinite(size) && size > 0 ? size : BASE_FONT_SIZE;
  const root = document.documentElement;
  root.style.setProperty("--dashboard-font-size", `${px}px`);
  root.style.setProperty("--dashboard-scale", String(Math.min(1.5, Math.max(0.75, px / BASE_FONT_SIZE))));
}

function showViewers(shown: boolean): void {
  for (const id of ["viewer-toolbar", "viewer-cards"]) document.getElementById(id)?.classList.toggle("hidden", !shown);
}

export function createDisplaySettings(handOver: DisplaySettingsHandOver): DisplaySettingsFeature {
  function applyDisplaySettings(settings: DisplaySettings): void {
    applyPanelOpacity(settings.panelOpacity);
    applyFontSize(settings.fontSize);
    document.body.classList.toggle("hide-card-borders", !settings.showBorders);
    showViewers(!settings.hideViewers);
    handOver.showRosterLayout?.(settings.columns);
    pageState.wallpaperPath = settings.wallpaperPath;
    handOver.applyWallpaper?.(settings.wallpaperPath, settings.backgroundPosition);
    handOver.setChatDockPlacement?.(settings.chatDockMode);
    handOver.setTtsEnabled?.(settings.ttsEnabled);
  }

  async function loadDisplaySettings(): Promise<void> {
    let settings: DisplaySettings;
    try {
      settings = parseDisplaySettings(await getSetting(DISPLAY_SETTINGS_KEY, ""));
    } catch (error) {
      // Nothing is applied: the form keeps the page's defaults, the dock stays hidden and speech off.
      console.warn("[Settings] Unable to load local display settings:", error);
      return;
    }
    writeDisplaySettingsForm(settings);
    pageState.wallpaperPath = settings.wallpaperPath;
    applyDisplaySettings(settings);
  }

  async function storeDisplaySettingsForm(changes: Partial<DisplaySettings> = {}): Promise<DisplaySettings> {
    const settings = { ...readDisplaySettingsForm(), ...changes };
    await setSetting(DISPLAY_SETTINGS_KEY, JSON.stringify(settings));
    applyDisplaySettings(settings);
    return settings;
  }

  async function saveDisplaySettings(): Promise<void> {
    const button = document.getElementById("btn-save-local-settings") as HTMLButtonElement | null;
    if (button) {
      button.disabled = true;
      button.textContent = "UPDATING";
    }
    const status = document.getElementById("display-settings-status");
    if (status) status.textContent = "";
    try {
      try {
        await storeDisplaySettingsForm();
      } catch (error) {
        if (status) status.textContent = `Display settings could not be saved: ${error instanceof Error ? error.message : String(error)}`;
        throw error;
      }
      if (status) status.textContent = "Display settings saved.";
      // Hide Streamer Name takes effect at once, not at the next refresh.
      handOver.redrawRoster?.();
      const voice = (document.getElementById("setting-tts-voice") as HTMLSelectElement | null)?.value ?? "";
      if (voice && handOver.saveTtsVoice) await handOver.saveTtsVoice(voice);
    } finally {
      if (button) {
        button.textContent = "SAVE";
        button.disabled = false;
      }
    }
  }

  // The layout buttons show the layout and store it with the rest of the form; nothing else of
  // the form is applied until SAVE.
  async function chooseRosterLayout(layout: string): Promise<void> {
    if (layout !== "double" && layout !== "single") return;
    handOver.showRosterLayout?.(layout);
    const control = document.getElementById("setting-columns") as HTMLSelectElement | null;
    if (control) control.value = layout;
    await setSetting(DISPLAY_SETTINGS_KEY, JSON.stringify({ ...readDisplaySettingsForm(), columns: layout }));
  }

  return {
    loadDisplaySettings,
    applyDisplaySettings,
    saveDisplaySettings,
    storeDisplaySettingsForm,
    previewPanelOpacity: showPanelOpacityLabel,
    chooseRosterLayout,
  };
}
