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
