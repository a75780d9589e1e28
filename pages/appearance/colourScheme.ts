// A colour scheme: a named record of 21 colours, as the themes service keeps it. Ocean is the
// built-in scheme and stands in for every field a scheme lacks. Schemes come from the service
// and from the settings store, so nothing in them is trusted: a colour reaches a style only
// when it is "#" and six hex digits, and a name is only ever text.

export type ColourScheme = Record<string, unknown>;

export interface SchemeCatalog {
  official: ColourScheme[];
  personal: ColourScheme[];
}

// In the builder's order, with the builder's label and Ocean's value.
export const SCHEME_COLOUR_FIELDS = [
  { field: "refresh_bg", label: "Refresh Background", ocean: "#315f87" },
  { field: "refresh_text", label: "Refresh Text", ocean: "#70e1e7" },
  { field: "timing_bar", label: "Timing Bar", ocean: "#70e1e7" },
  { field: "bgcolor", label: "Page Background", ocean: "#11151e" },
  { field: "bordercolor", label: "Border", ocean: "#58b9c5" },
  { field: "headercolor", label: "Header Text", ocean: "#70e1e7" },
  { field: "buttoncolor", label: "Button", ocean: "#c04567" },
  { field: "button_text", label: "Button Text", ocean: "#ffffff" },
  { field: "viewercolor", label: "Viewer Text", ocean: "#c6f3df" },
  { field: "viewer_bg", label: "Viewer Background", ocean: "#193644" },
  { field: "modcolor", label: "Moderator Text", ocean: "#e0cdfb" },
  { field: "mod_bg", label: "Moderator Background", ocean: "#35264a" },
  { field: "botcolor", label: "Bot Text", ocean: "#aac2c5" },
  { field: "bot_bg", label: "Bot Background", ocean: "#25323a" },
  { field: "client_text", label: "Client Text", ocean: "#ecf3f4" },
  { field: "small_text", label: "Small Text", ocean: "#aac2c5" },
  { field: "symbols", label: "Symbols", ocean: "#f7d66b" },
  { field: "small_data", label: "Small Data", ocean: "#70e1e7" },
  { field: "link_color", label: "Link", ocean: "#70e1e7" },
  { field: "offline_color", label: "Offline Status", ocean: "#ea7083" },
  { field: "cellbackground", label: "Cell Background", ocean: "#19202b" },
] as const;

export type SchemeColourField = (typeof SCHEME_COLOUR_FIELDS)[number]["field"];

const OCEAN_COLOURS = Object.fromEntries(SCHEME_COLOUR_FIELDS.map(({ field, ocean }) => [field, ocean])) as Record<
  SchemeColourField,
  string
>;

export const OCEAN_SCHEME: Readonly<ColourScheme> = Object.freeze({ nickname: "Ocean", ...OCEAN_COLOURS });

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOUR.test(value);
}

// The scheme's colour for a field; Ocean's when the field is missing, empty or not a colour of
// the one accepted form.
export function schemeColour(scheme: ColourScheme, field: SchemeColourField): string {
  const value = scheme[field];
  return isHexColour(value) ? value : OCEAN_COLOURS[field];
}

function nonEmptyText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return "";
}

// `nickname`, else `name`, else the caller's fallback.
export function schemeName(scheme: ColourScheme, fallback: string): string {
  return nonEmptyText(scheme.nickname) || nonEmptyText(scheme.name) || fallback;
}

// Ids come as numbers or text and are always compared as text; "" when there is none.
export function schemeId(scheme: ColourScheme): string {
  return nonEmptyText(scheme.id);
}

export function isSchemeRecord(value: unknown): value is ColourScheme {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function schemeList(value: unknown): ColourScheme[] {
  return Array.isArray(value) ? value.filter(isSchemeRecord) : [];
}

// The offline/error colour and the success colour of the status indicators (stream, chat,
// Twitch connection). Schemes carry an `offline_color` but no success colour; many stored and
// official schemes were drawn when that one field coloured the online states and hold a green
// there. A status must never be told apart by its label alone, so:
// - offline is the scheme's offline colour, unless that colour reads as a success green, when
//   the stylesheet's offline red stands in;
// - success is a fixed green, the lighter one on dark panels and the darker one on light panels,
//   and never the offline colour.
export const DEFAULT_OFFLINE_COLOUR = "#ea7083";
const SUCCESS_GREENS = ["#6edc97", "#1c7c44"] as const;

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as [number, number, number];
}

// Hue in degrees and saturation (0 to 1) of the HSL model.
function hueAndSaturation(hex: string): [number, number] {
  const [r, g, b] = channels(hex).map((value) => value / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const delta = max - min;
  if (delta === 0) return [0, 0];
  const lightness = (max + min) / 2;
  const saturation = delta / (1 - Math.abs(2 * lightness - 1));
  let hue: number;
  if (max === r) hue = ((g - b) / delta) % 6;
  else if (max === g) hue = (b - r) / delta + 2;
  else hue = (r - g) / delta + 4;
  return [(hue * 60 + 360) % 360, saturation];
}

function readsAsGreen(hex: string): boolean {
  const [hue, saturation] = hueAndSaturation(hex);
  return saturation >= 0.2 && hue >= 70 && hue <= 170;
}

function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(first: string, second: string): number {
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

// The foreground when it reads on the background (WCAG AA for small text), otherwise black or
// white, whichever reads better: for labels drawn on a scheme's colours, which a scheme's author
// may not have chosen to go together.
export function readableOn(foreground: string, background: string, minimumRatio = 4.5): string {
  if (contrastRatio(foreground, background) >= minimumRatio) return foreground;
  return contrastRatio("#000000", background) >= contrastRatio("#ffffff", background) ? "#000000" : "#ffffff";
}

export function statusColours(scheme: ColourScheme): { success: string; offline: string } {
  const own = schemeColour(scheme, "offline_color");
  const offline = readsAsGreen(own) ? DEFAULT_OFFLINE_COLOUR : own;
  const panel = schemeColour(scheme, "cellbackground");
  const success = SUCCESS_GREENS.reduce((best, green) => (contrastRatio(green, panel) > contrastRatio(best, panel) ? green : best));
  return { success, offline };
}
