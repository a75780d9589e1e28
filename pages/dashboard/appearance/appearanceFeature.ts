// The dashboard's colour schemes: the stored choice applied at start, the theme gallery with
// official and personal schemes, and the personal scheme builder.

import { applySchemeColours, loadSelectedScheme, schemeSettingKey } from "../../appearance/applyScheme";
import { DEFAULT_PANEL_OPACITY } from "../../appearance/displaySettingsKey";
import { schemeId, schemeName, type ColourScheme } from "../../appearance/colourScheme";
import { startGuardedStep } from "../../shell/guardedStep";
import { setSetting } from "../../store/settingsStore";
import { pageState } from "../page/pageState";
import * as builder from "./schemeBuilder";
import { readCachedCatalog, refreshSchemeCatalog } from "./schemeCatalog";
import { SELECTED_SCHEME_STORAGE_KEY, findScheme, renderSchemeGallery } from "./schemeGallery";

export interface AppearanceFeature {
  applySelectedScheme(userId: string): Promise<ColourScheme>;
  showCachedSchemeCatalog(): Promise<void>;
  loadSchemeCatalog(): Promise<void>;
  chooseScheme(id: string): Promise<void>;
  openSchemeBuilder(): void;
  redrawSchemePreview(): void;
  saveSchemeFromBuilder(): Promise<void>;
  deleteSchemeFromBuilder(): Promise<void>;
}

// The slider's value of the moment: at start that is its initial 88, and the display settings
// apply the stored opacity right after.
function sliderOpacity(): string {
  const slider = document.getElementById("setting-panel-opacity") as HTMLInputElement | null;
  return slider?.value || DEFAULT_PANEL_OPACITY;
}

function showSchemeName(scheme: ColourScheme): void {
  const label = document.getElementById("selected-scheme-name");
  if (label) label.textContent = `Current Scheme: ${schemeName(scheme, "Ocean")}`;
}

export function createAppearance(): AppearanceFeature {
  function renderGallery(): void {
    renderSchemeGallery(pageState.schemeCatalog, {
      useScheme: (id) => startGuardedStep("[Themes] Choosing a scheme", () => chooseScheme(id)),
      editScheme: (id) => {
        const scheme = pageState.schemeCatalog.personal.find((candidate) => schemeId(candidate) === id);
        if (scheme) builder.openSchemeBuilder(scheme);
      },
    });
  }

  async function applySelectedScheme(userId: string): Promise<ColourScheme> {
    const scheme = await loadSelectedScheme(userId);
    applySchemeColours(scheme, sliderOpacity());
    showSchemeName(scheme);
    return scheme;
  }

  async function chooseScheme(id: string): Promise<void> {
    const scheme = id ? findScheme(pageState.schemeCatalog, id) : undefined;
    if (!scheme) return;
    try {
      localStorage.setItem(SELECTED_SCHEME_STORAGE_KEY, id);
    } catch (error) {
      console.warn("[Themes] Unable to mark the chosen scheme:", error);
    }
    await setSetting(schemeSettingKey(pageState.credentials.broadcasterId), JSON.stringify(scheme));
    applySchemeColours(scheme, sliderOpacity());
    showSchemeName(scheme);
    renderGallery();
  }

  // What start-up shows before the service is asked: the catalog kept from last time.
  async function showCachedSchemeCatalog(): Promise<void> {
    await readCachedCatalog();
    renderGallery();
  }

  async function loadSchemeCatalog(): Promise<void> {
    await refreshSchemeCatalog();
    renderGallery();
  }

  return {
    applySelectedScheme,
    showCachedSchemeCatalog,
    loadSchemeCatalog,
    chooseScheme,
    openSchemeBuilder: () => builder.openSchemeBuilder(),
    redrawSchemePreview: builder.redrawSchemePreview,
    async saveSchemeFromBuilder() {
      if (await builder.saveSchemeFromBuilder()) renderGallery();
    },
    async deleteSchemeFromBuilder() {
      if (await builder.deleteSchemeFromBuilder()) renderGallery();
    },
  };
}
