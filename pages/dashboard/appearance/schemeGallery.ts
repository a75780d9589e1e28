// The theme gallery: the user's personal schemes in their own section, then the official ones.
// The card of the chosen scheme carries the "Current" badge.

import { escapeHtml } from "../../shell/escapeHtml";
import { schemeId, schemeName, type ColourScheme, type SchemeCatalog } from "../../appearance/colourScheme";
import { thumbnailMarkup } from "./schemeThumbnail";

export const SELECTED_SCHEME_STORAGE_KEY = "mirvak_selected_scheme";

export type SchemeKind = "personal" | "official";

export function selectedSchemeId(): string {
  try {
    return localStorage.getItem(SELECTED_SCHEME_STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}

function schemeCard(scheme: ColourScheme, kind: SchemeKind, currentId: string): string {
  const id = schemeId(scheme);
  const isCurrent = id !== "" && id === currentId;
  const kindName = kind === "personal" ? "Personal" : "Official";
  const badge = isCurrent ? "Current" : kindName;
  const edit = kind === "personal" ? `<button type="button" class="secondary" data-edit-scheme="${escapeHtml(id)}">EDIT</button>` : "";
  return `<article class="scheme-card">
<div class="scheme-card-head"><div><div class="scheme-card-name">${escapeHtml(schemeName(scheme, "Untitled").toUpperCase())}</div>
<div class="scheme-card-meta">${kindName} theme</div></div>
<span class="scheme-badge${isCurrent ? " current" : ""}">${badge}</span></div>
${thumbnailMarkup(scheme)}
<div class="scheme-card-actions"><button type="button" data-use-scheme="${escapeHtml(id)}">USE</button>${edit}</div>
</article>`;
}

export interface GalleryActions {
  useScheme(id: string): unknown;
  editScheme(id: string): unknown;
}

function bindCardActions(grid: HTMLElement, actions: GalleryActions): void {
  for (const button of grid.querySelectorAll<HTMLButtonElement>("button[data-use-scheme]")) {
    button.addEventListener("click", () => actions.useScheme(button.dataset.useScheme ?? ""));
  }
  for (const button of grid.querySelectorAll<HTMLButtonElement>("button[data-edit-scheme]")) {
    button.addEventListener("click", () => actions.editScheme(button.dataset.editScheme ?? ""));
  }
}

export function renderSchemeGallery(catalog: SchemeCatalog, actions: GalleryActions): void {
  const currentId = selectedSchemeId();
  document.getElementById("personal-schemes-section")?.classList.toggle("hidden", catalog.personal.length === 0);
  const personal = document.getElementById("personal-scheme-gallery");
  if (personal) {
    personal.innerHTML = catalog.personal.map((scheme) => schemeCard(scheme, "personal", currentId)).join("");
    bindCardActions(personal, actions);
  }
  const official = document.getElementById("official-scheme-gallery");
  if (official) {
    official.innerHTML =
      catalog.official.length === 0
        ? '<div class="empty-card">No server schemes are currently available.</div>'
        : catalog.official.map((scheme) => schemeCard(scheme, "official", currentId)).join("");
    bindCardActions(official, actions);
  }
}

// Personal first, so a personal scheme wins over an official one with the same id.
export function findScheme(catalog: SchemeCatalog, id: string): ColourScheme | undefined {
  return [...catalog.personal, ...catalog.official].find((scheme) => schemeId(scheme) === id);
}
