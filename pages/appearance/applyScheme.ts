// Colours a page with a scheme: the custom properties on the root element that every colour of
// the shared stylesheet comes from. The dashboard, the chat window and the setup wizard all
// start with the scheme stored for the signed-in broadcaster.

import { getSetting } from "../store/settingsStore";
import { OCEAN_SCHEME, isSchemeRecord, schemeColour, statusColours, type ColourScheme, type SchemeColourField } from "./colourScheme";
import { DISPLAY_SETTINGS_KEY, DEFAULT_PANEL_OPACITY } from "./displaySettingsKey";

// Which property each scheme field sets; the three backgrounds set bases that the panel
// opacity then mixes into the translucent colours.
const SCHEME_PROPERTIES: ReadonlyArray<readonly [string, SchemeColourField]> = [
  ["--bg-color", "bgcolor"],
  ["--border-color", "bordercolor"],
  ["--header-color", "headercolor"],
  ["--accent-color", "buttoncolor"],
  ["--accent-hover", "buttoncolor"],
  ["--refresh-bg", "refresh_bg"],
  ["--viewer-color", "viewercolor"],
  ["--viewer-base", "viewer_bg"],
  ["--mod-color", "modcolor"],
  ["--mod-base", "mod_bg"],
  ["--text-main", "client_text"],
  ["--text-muted", "small_text"],
  ["--panel-base", "cellbackground"],
];

const MIXED_BACKGROUNDS = [
  ["--panel-bg", "--panel-base"],
  ["--viewer-bg", "--viewer-base"],
  ["--mod-bg", "--mod-base"],
] as const;

// The stylesheet's cell background, for a base that is not a six-digit colour.
const DEFAULT_RGB = "25, 32, 43";

export function schemeSettingKey(userId: string): string {
  return `selected_scheme_${userId || "guest"}`;
}

function rgbOf(base: string): string {
  const hex = base.trim().replace(/^#/, "");
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return DEFAULT_RGB;
  return [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(", ");
}

function currentProperty(root: HTMLElement, name: string): string {
  return root.style.getPropertyValue(name) || getComputedStyle(root).getPropertyValue(name);
}

// Percent between 60 and 100; anything that is not a number gives the default 88.
export function applyPanelOpacity(percent: string | number): void {
  const value = Number(percent);
  const alpha = Math.min(1, Math.max(0.6, (Number.isFinite(value) ? value : Number(DEFAULT_PANEL_OPACITY)) / 100));
  const root = document.documentElement;
  root.style.setProperty("--panel-opacity", String(alpha));
  for (const [mixed, base] of MIXED_BACKGROUNDS) {
    root.style.setProperty(mixed, `rgba(${rgbOf(currentProperty(root, base))}, ${alpha})`);
  }
}

// Only "#" and six hex digits reach the page; any other value of a scheme (missing, a colour
// name, or text built to break out of a declaration) gives way to Ocean's.
export function applySchemeColours(scheme: ColourScheme, opacityPercent: string | number): void {
  const root = document.documentElement;
  for (const [property, field] of SCHEME_PROPERTIES) root.style.setProperty(property, schemeColour(scheme, field));
  // Online and offline states each get a colour of their own; see statusColours.
  const status = statusColours(scheme);
  root.style.setProperty("--success-color", status.success);
  root.style.setProperty("--offline-color", status.offline);
  applyPanelOpacity(opacityPercent);
}

export async function loadSelectedScheme(userId: string): Promise<ColourScheme> {
  const stored = await getSetting(schemeSettingKey(userId), "");
  if (!stored) return { ...OCEAN_SCHEME };
  try {
    const parsed: unknown = JSON.parse(stored);
    return isSchemeRecord(parsed) ? parsed : { ...OCEAN_SCHEME };
  } catch {
    return { ...OCEAN_SCHEME };
  }
}

async function storedPanelOpacity(): Promise<string> {
  try {
    const record: unknown = JSON.parse(await getSetting(DISPLAY_SETTINGS_KEY, ""));
    const opacity = isSchemeRecord(record) ? record.panelOpacity : undefined;
    return typeof opacity === "string" && opacity ? opacity : DEFAULT_PANEL_OPACITY;
  } catch {
    return DEFAULT_PANEL_OPACITY;
  }
}

// For the pages without the SETTINGS view: the stored choice with the stored panel opacity.
export async function applySelectedScheme(userId: string): Promise<ColourScheme> {
  const scheme = await loadSelectedScheme(userId);
  applySchemeColours(scheme, await storedPanelOpacity());
  return scheme;
}
