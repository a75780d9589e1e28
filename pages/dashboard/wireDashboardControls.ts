// Binds every control of the dashboard page to the operation that handles it. The frame's own
// behaviour (views, overlays, the chat indicator) is done here; everything else is handed to
// the operation in `laterParts`, looked up at click time.

import { showChatConnectionStatus } from "./chatConnectionStatus";
import { laterParts } from "./laterParts";
import { bindOverlayClosing, hideOverlay, showOverlay } from "./overlays";
import { showView } from "./views";

// A handler's failure is logged, never left as an unhandled rejection.
function guarded(name: string, action: () => unknown): () => void {
  return () => {
    try {
      Promise.resolve(action()).catch((error) => console.error(`[Dashboard] ${name} failed:`, error));
    } catch (error) {
      console.error(`[Dashboard] ${name} failed:`, error);
    }
  };
}

function onClick(id: string, name: string, action: () => unknown): void {
  document.getElementById(id)?.addEventListener("click", guarded(name, action));
}

function onSubmit(id: string, name: string, action: () => unknown): void {
  document.getElementById(id)?.addEventListener("submit", (event) => {
    event.preventDefault();
    guarded(name, action)();
  });
}

function wireNavigation(): void {
  for (const button of document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")) {
    button.addEventListener(
      "click",
      guarded("navigation", () => {
        const view = button.dataset.view;
        if (!view) return;
        if (button.id === "nav-button-raid" && !laterParts.mayOpenRaidConfig()) return;
        showView(view);
        if (view === "settings") return laterParts.loadTtsVoices();
      }),
    );
  }
}

function wireOverlays(): void {
  onClick("btn-open-connection-settings", "open connection settings", () => showOverlay("settings-modal"));
  bindOverlayClosing("settings-modal", ["btn-close-settings"], true);

  onClick("btn-open-feedback", "open feedback", () => {
    const status = document.getElementById("feedback-status");
    if (status) status.textContent = "";
    showOverlay("feedback-modal");
  });
  bindOverlayClosing("feedback-modal", ["btn-close-feedback"], true);

  // Closing the update dialog only hides it; the pending update stays for the next check.
  bindOverlayClosing("update-available-modal", ["btn-close-update", "btn-update-later"], true);

  // The gallery and the builder hold work in progress, so a stray click beside them must not
  // throw it away.
  onClick("btn-open-theme-gallery", "open theme gallery", () => {
    showOverlay("theme-gallery-modal");
    return laterParts.loadSchemeCatalog();
  });
  bindOverlayClosing("theme-gallery-modal", ["btn-close-theme-gallery"], false);
  bindOverlayClosing("scheme-builder-modal", ["btn-close-scheme-builder"], false);
}

function wireTwitchConnection(): void {
  onClick("btn-save-settings", "save settings", () => laterParts.saveConnectionSettings());
  onClick("btn-lookup-broadcaster-id", "broadcaster lookup", () => laterParts.lookupBroadcasterIdFromForm());
  onClick("btn-connect-twitch", "connect button", () => laterParts.toggleTwitchConnection());
  onClick("btn-authorize-twitch-banner", "authorize banner", () => laterParts.authorizeFromBanner());
  onClick("btn-relaunch-wizard", "relaunch wizard", () => {
    hideOverlay("settings-modal");
    return laterParts.launchSetupWizard();
  });
}

function wireMainView(): void {
  onClick("btn-refresh-chatters", "refresh", () => laterParts.refreshDashboard());
  for (const button of document.querySelectorAll<HTMLElement>(".layout-button")) {
    button.addEventListener("click", guarded("layout", () => laterParts.chooseRosterLayout(button.dataset.layout ?? "")));
  }
  for (const button of document.querySelectorAll<HTMLElement>(".mode-toggle, .panic-button")) {
    button.addEventListener("click", guarded("chat mode", () => laterParts.toggleChatMode(button.dataset.mode ?? "")));
  }
  onClick("btn-cancel-raid", "cancel raid", () => laterParts.cancelActiveRaid());
}

function wireOtherViews(): void {
  onClick("btn-save-stream-info", "save stream info", () => laterParts.saveStreamInfo());
  document.getElementById("stream-tags")?.addEventListener("blur", guarded("tags", () => laterParts.normalizeTagsField()));

  const modeSelect = document.getElementById("app-mode-select") as HTMLSelectElement | null;
  modeSelect?.addEventListener("change", guarded("mode change", () => laterParts.changeAppMode(modeSelect.value)));
  onSubmit("viewer-channel-form", "bookmark", () => laterParts.submitViewerChannelForm());
  onClick("btn-dismiss-viewer-response", "dismiss bookmark response", () => laterParts.dismissViewerResponse());

  onSubmit("raid-target-form", "raid target", () => laterParts.submitRaidTargetForm());
  onClick("btn-dismiss-raid-response", "dismiss raid response", () => laterParts.dismissRaidResponse());
}

function wireSettingsView(): void {
  const opacity = document.getElementById("setting-panel-opacity") as HTMLInputElement | null;
  opacity?.addEventListener("input", guarded("panel opacity", () => laterParts.previewPanelOpacity(opacity.value)));
  onClick("btn-save-local-settings", "save display settings", () => laterParts.saveDisplaySettings());
  onClick("btn-pick-wallpaper", "pick wallpaper", () => laterParts.pickWallpaper());
  onClick("btn-remove-wallpaper", "remove wallpaper", () => laterParts.removeWallpaper());

  onClick("btn-new-scheme", "new scheme", () => laterParts.openSchemeBuilder());
  document.getElementById("scheme-builder-name")?.addEventListener("input", guarded("scheme preview", () => laterParts.redrawSchemePreview()));
  // The colour inputs are drawn afresh for every scheme, so listen on their container.
  document.getElementById("scheme-color-fields")?.addEventListener("input", guarded("scheme preview", () => laterParts.redrawSchemePreview()));
  onClick("btn-save-scheme", "save scheme", () => laterParts.saveSchemeFromBuilder());
  onClick("btn-delete-scheme", "delete scheme", () => laterParts.deleteSchemeFromBuilder());

  onClick("btn-submit-feedback", "submit feedback", () => laterParts.submitFeedbackForm());
  onClick("btn-check-updates", "check for updates", () => laterParts.checkForUpdatesNow());
  onClick("btn-update-now", "update now", () => laterParts.installPendingUpdate());
}

export function wireDashboardControls(): void {
  laterParts.onEventSubStatus(showChatConnectionStatus);
  wireNavigation();
  wireOverlays();
  wireTwitchConnection();
  wireMainView();
  wireOtherViews();
  wireSettingsView();
}
