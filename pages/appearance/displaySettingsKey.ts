// The settings key of the display settings record. The dashboard reads and writes it whole; the
// other pages read only its panel opacity, to colour their panels like the dashboard's.
export const DISPLAY_SETTINGS_KEY = "local_display_settings";

export const DEFAULT_PANEL_OPACITY = "88";
