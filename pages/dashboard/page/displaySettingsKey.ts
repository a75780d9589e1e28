// The settings key of the display settings record: read whole at start-up, and written by the
// roster's layout buttons (their field only) and by the SETTINGS view (the whole record).
export const DISPLAY_SETTINGS_KEY = "local_display_settings";
