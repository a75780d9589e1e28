// The settings key of the display settings record: read whole at start-up and written whole by
// the SETTINGS view, the roster's layout buttons and the wallpaper buttons.
export { DISPLAY_SETTINGS_KEY } from "../../appearance/displaySettingsKey";
