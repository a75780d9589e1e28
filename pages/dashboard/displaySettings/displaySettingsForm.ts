// The SETTINGS view's controls as a display settings record, and back. The wallpaper is not a
// control: the page keeps its path, and the record takes it from there.

import { pageState } from "../page/pageState";
import type { DisplaySettings } from "./displaySettingsRecord";

function control(id: string): HTMLSelectElement | HTMLInputElement | null {
  return document.getElementById(id) as HTMLSelectElement | HTMLInputElement | null;
}

function value(id: string, fallback: string): string {
  return control(id)?.value ?? fallback;
}

function setValue(id: string, text: string): void {
  const field = control(id);
  if (field) field.value = text;
}

const flag = (id: string): boolean => value(id, "0") === "1";
const flagText = (on: boolean): string => (on ? "1" : "0");

export function readDisplaySettingsForm(): DisplaySettings {
  return {
    hideStreamer: flag("setting-hide-streamer"),
    hideViewers: flag("setting-hide-viewers"),
    fontSize: value("setting-font-size", "14"),
    showBorders: flag("setting-show-borders"),
    columns: value("setting-columns", "double"),
    panelOpacity: value("setting-panel-opacity", "88"),
    wallpaperPath: pageState.wallpaperPath,
    backgroundPosition: value("setting-background-position", "center"),
    chatDockMode: value("setting-chat-dock-mode", "none"),
    ttsEnabled: flag("setting-tts-enabled"),
  };
}

export function showPanelOpacityLabel(percent: string): void {
  const label = document.getElementById("setting-opacity-value");
  if (label) label.textContent = `${percent}%`;
}

export function writeDisplaySettingsForm(settings: DisplaySettings): void {
  setValue("setting-hide-streamer", flagText(settings.hideStreamer));
  setValue("setting-hide-viewers", flagText(settings.hideViewers));
  setValue("setting-font-size", settings.fontSize);
  setValue("setting-show-borders", flagText(settings.showBorders));
  setValue("setting-columns", settings.columns);
  setValue("setting-panel-opacity", settings.panelOpacity);
  showPanelOpacityLabel(settings.panelOpacity);
  setValue("setting-background-position", settings.backgroundPosition);
  setValue("setting-chat-dock-mode", settings.chatDockMode);
  setValue("setting-tts-enabled", flagText(settings.ttsEnabled));
}
