// A scheme's thumbnail: a miniature dashboard drawn in the scheme's colours, for the gallery's
// cards and the builder's preview. Colours pass the one accepted form before they reach the
// style, and the name is escaped, so a scheme can only ever show as colours and text.

import { escapeHtml } from "../../shell/escapeHtml";
import { readableOn, schemeColour, schemeName, type ColourScheme, type SchemeColourField } from "../../appearance/colourScheme";

const THUMBNAIL_PROPERTIES: ReadonlyArray<readonly [string, SchemeColourField]> = [
  ["--scheme-bg", "bgcolor"],
  ["--scheme-border", "bordercolor"],
  ["--scheme-header", "headercolor"],
  ["--scheme-button", "buttoncolor"],
  ["--scheme-button-text", "button_text"],
  ["--scheme-viewer", "viewercolor"],
  ["--scheme-viewer-bg", "viewer_bg"],
  ["--scheme-mod", "modcolor"],
  ["--scheme-mod-bg", "mod_bg"],
  ["--scheme-small", "small_text"],
  ["--scheme-data", "small_data"],
  ["--scheme-refresh", "refresh_bg"],
];

export function thumbnailStyle(scheme: ColourScheme): string {
  const colours = THUMBNAIL_PROPERTIES.map(([property, field]) => `${property}: ${schemeColour(scheme, field)}`);
  // The miniature's small labels stay readable on any scheme, as the dashboard's own do.
  const chipText = readableOn(schemeColour(scheme, "button_text"), schemeColour(scheme, "buttoncolor"));
  const barText = readableOn(schemeColour(scheme, "headercolor"), schemeColour(scheme, "refresh_bg"));
  return [...colours, `--scheme-chip-text: ${chipText}`, `--scheme-bar-text: ${barText}`].join("; ");
}

export function thumbnailContent(scheme: ColourScheme): string {
  const name = escapeHtml(schemeName(scheme, "Mirvak").toUpperCase());
  return `<div class="scheme-thumb-row"><span>MIRVAK</span><span class="scheme-thumb-data">ONLINE</span></div>
<div class="scheme-thumb-row"><span>VIEWERS: <span class="scheme-thumb-data">24</span></span><span>MODS: <span class="scheme-thumb-data">3</span></span></div>
<div class="scheme-thumb-bar">${name}</div>
<div class="scheme-thumb-columns">
<div class="scheme-thumb-viewers"><div>VIEWERS</div><div class="scheme-thumb-entry">VIEWER <span class="scheme-thumb-chip">BAN</span></div></div>
<div class="scheme-thumb-mods"><div>MODS</div><div class="scheme-thumb-entry">MOD <span class="scheme-thumb-chip">-MOD</span></div></div>
</div>`;
}

export function thumbnailMarkup(scheme: ColourScheme): string {
  return `<div class="scheme-thumbnail" style="${escapeHtml(thumbnailStyle(scheme))}">${thumbnailContent(scheme)}</div>`;
}

// Redraws an existing thumbnail element (the builder's preview keeps its id).
export function drawThumbnailInto(element: HTMLElement, scheme: ColourScheme): void {
  element.setAttribute("style", thumbnailStyle(scheme));
  element.innerHTML = thumbnailContent(scheme);
}
