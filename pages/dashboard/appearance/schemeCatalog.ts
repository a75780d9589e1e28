// The scheme catalog: the last one received is kept per user, so the gallery has something to
// show without the service; the official list is fetched for everybody, the personal one with
// the user's token.

import { schemeList, type SchemeCatalog } from "../../appearance/colourScheme";
import { fetchOfficialSchemes, fetchSchemeCatalog, type ThemesCatalogAnswer } from "../../serviceClient/themesApi";
import { getSetting, setSetting } from "../../store/settingsStore";
import { pageState } from "../page/pageState";

export function catalogSettingKey(userId: string): string {
  return `scheme_catalog_${userId || "guest"}`;
}

export function catalogFromAnswer(answer: ThemesCatalogAnswer): SchemeCatalog {
  return { official: schemeList(answer.official), personal: schemeList(answer.personal) };
}

export async function storeSchemeCatalog(): Promise<void> {
  await setSetting(catalogSettingKey(pageState.credentials.broadcasterId), JSON.stringify(pageState.schemeCatalog));
}

function showGalleryStatus(text: string): void {
  const status = document.getElementById("theme-gallery-status");
  if (status) status.textContent = text;
}

export async function readCachedCatalog(): Promise<void> {
  const cached = await getSetting(catalogSettingKey(pageState.credentials.broadcasterId), "");
  if (!cached) return;
  try {
    const parsed: unknown = JSON.parse(cached);
    if (typeof parsed !== "object" || parsed === null) throw new Error("The cached catalog is not a record");
    pageState.schemeCatalog = catalogFromAnswer(parsed as ThemesCatalogAnswer);
  } catch (error) {
    console.warn("[Themes] Unable to read cached schemes:", error);
  }
}

// The requests run one after the other; the caller redraws the gallery afterwards.
export async function refreshSchemeCatalog(): Promise<void> {
  await readCachedCatalog();
  let official: SchemeCatalog["official"] = [];
  try {
    official = schemeList(await fetchOfficialSchemes());
    pageState.schemeCatalog = { ...pageState.schemeCatalog, official };
    showGalleryStatus("Official schemes loaded from Mirvak.");
  } catch (error) {
    console.warn("[Themes] Official theme catalog unavailable:", error);
  }
  const token = pageState.credentials.accessToken;
  if (!token) return;
  try {
    const catalog = catalogFromAnswer(await fetchSchemeCatalog(token));
    if (official.length > 0) catalog.official = official;
    pageState.schemeCatalog = catalog;
    await storeSchemeCatalog();
    showGalleryStatus("Official and personal schemes loaded from Mirvak.");
  } catch (error) {
    showGalleryStatus("Using locally saved schemes.");
    console.warn("[Themes] Theme server unavailable:", error);
  }
}
