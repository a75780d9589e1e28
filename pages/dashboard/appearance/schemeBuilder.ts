// The personal scheme builder: a name and the 21 colours, a live preview, and save or delete
// through the themes endpoint with the user's token. A saved scheme is not chosen by itself.

import { escapeHtml } from "../../shell/escapeHtml";
import { errorMessage } from "../../shell/errorMessage";
import { OCEAN_SCHEME, SCHEME_COLOUR_FIELDS, schemeColour, schemeId, type ColourScheme } from "../../appearance/colourScheme";
import { deleteScheme, saveScheme } from "../../serviceClient/themesApi";
import { hideOverlay, showOverlay } from "../page/overlays";
import { pageState } from "../page/pageState";
import { askToConfirm, showNotice } from "../../ui/dialogs";
import { catalogFromAnswer, storeSchemeCatalog } from "./schemeCatalog";
import { drawThumbnailInto } from "./schemeThumbnail";

export const EMPTY_NAME_ALERT = "Enter a name for this personal scheme.";
export const DELETE_CONFIRMATION = "Delete this personal scheme?";

function input(id: string): HTMLInputElement | null {
  return document.getElementById(id) as HTMLInputElement | null;
}

function colourInputs(): HTMLInputElement[] {
  return [...document.querySelectorAll<HTMLInputElement>("#scheme-color-fields input[data-scheme-field]")];
}

function workingName(scheme: ColourScheme): string {
  for (const value of [scheme.nickname, scheme.name]) if (typeof value === "string" && value) return value;
  return "";
}

// Ocean overlaid with the scheme; with no scheme a new one is started.
export function openSchemeBuilder(scheme?: ColourScheme): void {
  const working = scheme ?? {};
  const id = input("scheme-builder-id");
  if (id) id.value = schemeId(working);
  const name = input("scheme-builder-name");
  if (name) name.value = workingName(working);
  const fields = document.getElementById("scheme-color-fields");
  if (fields) {
    // The values are checked colours and the labels our own, but both still go through the escape.
    fields.innerHTML = SCHEME_COLOUR_FIELDS.map(
      ({ field, label }) =>
        `<label class="scheme-color-field">${escapeHtml(label)}<input type="color" data-scheme-field="${field}" value="${escapeHtml(schemeColour(working, field))}"></label>`,
    ).join("");
  }
  document.getElementById("btn-delete-scheme")?.classList.toggle("hidden", schemeId(working) === "");
  redrawSchemePreview();
  showOverlay("scheme-builder-modal");
}

// `id` only when editing; the name trimmed; colours in upper case.
export function readSchemeBuilderForm(): ColourScheme {
  const scheme: ColourScheme = {};
  const id = input("scheme-builder-id")?.value ?? "";
  if (id) scheme.id = id;
  scheme.nickname = (input("scheme-builder-name")?.value ?? "").trim();
  for (const colour of colourInputs()) {
    const field = colour.dataset.schemeField;
    if (field) scheme[field] = colour.value.toUpperCase();
  }
  return scheme;
}

export function redrawSchemePreview(): void {
  const preview = document.getElementById("scheme-builder-preview");
  if (preview) drawThumbnailInto(preview, { ...OCEAN_SCHEME, ...readSchemeBuilderForm() });
}

// Resolves true when the catalog changed and the gallery needs drawing.
export async function saveSchemeFromBuilder(): Promise<boolean> {
  const scheme = readSchemeBuilderForm();
  if (!scheme.nickname) {
    void showNotice(EMPTY_NAME_ALERT);
    return false;
  }
  try {
    pageState.schemeCatalog = catalogFromAnswer(await saveScheme(pageState.credentials.accessToken, scheme));
  } catch (error) {
    void showNotice(`Unable to save scheme: ${errorMessage(error)}`);
    return false;
  }
  await storeSchemeCatalog();
  hideOverlay("scheme-builder-modal");
  return true;
}

// The chosen scheme and the colours on screen stay as they are, even when it is this one.
export async function deleteSchemeFromBuilder(): Promise<boolean> {
  const id = input("scheme-builder-id")?.value ?? "";
  if (!id || !(await askToConfirm(DELETE_CONFIRMATION, { confirmLabel: "Delete" }))) return false;
  try {
    await deleteScheme(pageState.credentials.accessToken, id);
  } catch (error) {
    void showNotice(`Unable to delete scheme: ${errorMessage(error)}`);
    return false;
  }
  const { official, personal } = pageState.schemeCatalog;
  pageState.schemeCatalog = { official, personal: personal.filter((scheme) => schemeId(scheme) !== id) };
  await storeSchemeCatalog();
  hideOverlay("scheme-builder-modal");
  return true;
}
