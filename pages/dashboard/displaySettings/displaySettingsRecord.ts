// The display settings record as stored under one settings key: the defaults, overlaid with
// whatever the stored record holds of the right type. Fields a later version adds come up with
// their defaults from an older record.

export interface DisplaySettings {
  hideStreamer: boolean;
  hideViewers: boolean;
  fontSize: string;
  showBorders: boolean;
  columns: string;
  panelOpacity: string;
  wallpaperPath: string;
  backgroundPosition: string;
  chatDockMode: string;
  ttsEnabled: boolean;
}

export const DEFAULT_DISPLAY_SETTINGS: Readonly<DisplaySettings> = Object.freeze({
  hideStreamer: false,
  hideViewers: false,
  fontSize: "14",
  showBorders: true,
  columns: "double",
  panelOpacity: "88",
  wallpaperPath: "",
  backgroundPosition: "center",
  // A new profile shows the chat beside the dashboard: it is half of what the product is. A
  // stored choice, "none" included, is kept.
  chatDockMode: "right",
  ttsEnabled: false,
});

const WEB_ADDRESS = /^https?:\/\//i;

// Throws on text that is not a JSON object; empty text is the defaults.
export function parseDisplaySettings(text: string): DisplaySettings {
  const settings: DisplaySettings = { ...DEFAULT_DISPLAY_SETTINGS };
  if (!text.trim()) return settings;
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("The stored record is not an object");
  const stored = parsed as Record<string, unknown>;
  const target = settings as unknown as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_DISPLAY_SETTINGS) as Array<keyof DisplaySettings>) {
    if (typeof stored[key] === typeof DEFAULT_DISPLAY_SETTINGS[key]) target[key] = stored[key];
  }
  // Older versions kept the wallpaper as `backgroundUrl`; a web address there is never loaded.
  const legacy = stored.backgroundUrl;
  if (!settings.wallpaperPath && typeof legacy === "string" && legacy && !WEB_ADDRESS.test(legacy.trim())) {
    settings.wallpaperPath = legacy;
  }
  return settings;
}
