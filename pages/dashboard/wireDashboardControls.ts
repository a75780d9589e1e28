// Binds every control of the dashboard page to the feature that handles it. The page's own
// behaviour (views, overlays, the chat indicator) is done here; a control whose feature the
// page does not have is disabled with a tooltip.

import { isDialogOpen } from "../chatView/rowHotkeys";
import { onEventSubStatus } from "../twitch/eventSubHandlers";
import type { DashboardFeatures } from "./features";
import { showChatConnectionStatus } from "./page/chatConnectionStatus";
import { guarded, listenOn, onClick, onSubmit } from "./page/controls";
import { bindOverlayClosing, hideOverlay, showOverlay } from "./page/overlays";
import { pageState } from "./page/pageState";
import { flashStatus } from "./page/statusLine";
import { showView } from "./page/views";

function wireNavigation({ raids, textToSpeech, moderationLog, bans, blockedTerms }: DashboardFeatures): void {
  for (const button of document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")) {
    button.addEventListener(
      "click",
      guarded("navigation", () => {
        const view = button.dataset.view;
        if (!view) return;
        if (button.id === "nav-button-raid" && raids && !raids.mayOpenRaidConfig()) return;
        showView(view);
        if (view === "settings") return textToSpeech?.loadTtsVoices();
        // The MODERATION view reads its lists each time it opens: they change by other hands too.
        if (view === "moderation") {
          return Promise.all([moderationLog?.showModerationLog(), bans?.showBans(), blockedTerms?.showBlockedTerms()]);
        }
      }),
    );
  }
}

function wireOverlays({ serviceClient, appearance }: DashboardFeatures): void {
  onClick("btn-open-connection-settings", "open connection settings", () => showOverlay("settings-modal"));
  bindOverlayClosing("settings-modal", ["btn-close-settings"], true);

  onClick(
    "btn-open-feedback",
    "open feedback",
    serviceClient &&
      (() => {
        const status = document.getElementById("feedback-status");
        if (status) status.textContent = "";
        showOverlay("feedback-modal");
      }),
  );
  bindOverlayClosing("feedback-modal", ["btn-close-feedback"], true);

  // Closing the update dialog only hides it; the pending update stays for the next check.
  bindOverlayClosing("update-available-modal", ["btn-close-update", "btn-update-later"], true);

  // The gallery and the builder hold work in progress, so a stray click beside them must not
  // throw it away.
  onClick(
    "btn-open-theme-gallery",
    "open theme gallery",
    appearance &&
      (() => {
        showOverlay("theme-gallery-modal");
        return appearance.loadSchemeCatalog();
      }),
  );
  bindOverlayClosing("theme-gallery-modal", ["btn-close-theme-gallery"], false);
  bindOverlayClosing("scheme-builder-modal", ["btn-close-scheme-builder"], false);
}

function wireTwitchConnection({ connection, setupWizard }: DashboardFeatures): void {
  onClick("btn-save-settings", "save settings", connection.saveConnectionSettings);
  onClick("btn-lookup-broadcaster-id", "broadcaster lookup", connection.lookupBroadcasterIdFromForm);
  onClick("btn-connect-twitch", "connect button", connection.toggleTwitchConnection);
  onClick("btn-authorize-twitch-banner", "authorize banner", connection.authorizeFromBanner);
  onClick("btn-reconnect-scopes", "connect again for permissions", connection.reconnectForPermissions);
  connection.selectRedirectUriOnClick();
  onClick(
    "btn-relaunch-wizard",
    "relaunch wizard",
    setupWizard &&
      (() => {
        hideOverlay("settings-modal");
        return setupWizard.launchSetupWizard();
      }),
  );
}

export const REFRESH_NOT_CONNECTED = "Twitch is not connected: connect your Twitch account in SETTINGS to load your viewers.";
const NOT_CONNECTED_FLASH_MS = 5000;

function wireMainView({ roster, chatModes, raids, displaySettings }: DashboardFeatures): void {
  onClick(
    "btn-refresh-chatters",
    "refresh",
    roster &&
      (async () => {
        const connectedBefore = Boolean(pageState.credentials.accessToken);
        await roster.refreshDashboard();
        // The refresh reads the stored credentials; with none, before and after, it had nothing
        // to refresh from, which the user is told rather than shown nothing. (A sign-in Twitch
        // withdrew during the refresh has its own banner.)
        if (!connectedBefore && !pageState.credentials.accessToken) flashStatus(REFRESH_NOT_CONNECTED, NOT_CONNECTED_FLASH_MS);
      }),
  );
  for (const button of document.querySelectorAll<HTMLElement>(".layout-button")) {
    listenOn(button, "click", "layout", displaySettings && (() => displaySettings.chooseRosterLayout(button.dataset.layout ?? "")));
  }
  for (const button of document.querySelectorAll<HTMLElement>(".mode-toggle, .panic-button")) {
    listenOn(button, "click", "chat mode", chatModes && (() => chatModes.toggleChatMode(button.dataset.mode ?? "")));
  }
  listenOn(document.getElementById("slow-mode-wait"), "change", "slow mode wait", chatModes && (() => chatModes.changeDuration("slow")));
  listenOn(
    document.getElementById("follower-mode-duration"),
    "change",
    "followers-only duration",
    chatModes && (() => chatModes.changeDuration("follower")),
  );
  onClick("btn-shield-mode", "shield mode", chatModes?.toggleShieldMode);
  listenOn(document.getElementById("panic-shield-mode"), "change", "PANIC shield choice", chatModes?.storePanicShieldChoice);
  onClick("btn-cancel-raid", "cancel raid", raids?.cancelActiveRaid);
}

export const PANIC_SHORTCUT = "Control+Shift+P";
export const PANIC_TOOLTIP = "Lock the chat down, or lift the lockdown (Ctrl+Shift+P)";

function isPanicShortcut(event: KeyboardEvent): boolean {
  return event.ctrlKey && event.shiftKey && !event.altKey && !event.metaKey && (event.code === "KeyP" || event.key.toLowerCase() === "p");
}

// PANIC is wanted in a hurry, from wherever the focus is, the composer included; it presses the
// button itself, so the key does exactly what a click does, and nothing while the button is
// disabled or a dialog is up.
function wirePanicShortcut(): void {
  const button = document.querySelector<HTMLButtonElement>(".panic-button");
  if (!button) return;
  button.setAttribute("aria-keyshortcuts", PANIC_SHORTCUT);
  if (!button.disabled) button.title = PANIC_TOOLTIP;
  document.addEventListener("keydown", (event) => {
    // A page loaded afresh has its own button and its own listener.
    if (!button.isConnected || event.defaultPrevented || event.repeat || !isPanicShortcut(event)) return;
    event.preventDefault();
    if (!isDialogOpen()) button.click();
  });
}

// The chat dock's own controls.
function wireChatDock({ chatDock, chatPopout }: DashboardFeatures): void {
  onSubmit("mirvak-chat-composer", "send chat message", chatDock?.submitChatMessage);
  onClick("btn-clear-chat-preview", "clear chat", chatDock?.clearChatPreview);
  onClick("btn-open-chat-window", "open chat window", chatPopout?.openChatPopout);
}

function wireOtherViews({ streamInfo, appMode, viewerChannels, raids }: DashboardFeatures): void {
  onClick("btn-save-stream-info", "save stream info", streamInfo?.saveStreamInfo);
  listenOn(document.getElementById("stream-tags"), "blur", "tags", streamInfo?.normalizeTagsField);

  const modeSelect = document.getElementById("app-mode-select") as HTMLSelectElement | null;
  listenOn(modeSelect, "change", "mode change", appMode && (() => appMode.changeAppMode(modeSelect?.value ?? "")));
  onSubmit("viewer-channel-form", "bookmark", viewerChannels?.submitViewerChannelForm);
  onClick("btn-dismiss-viewer-response", "dismiss bookmark response", viewerChannels?.dismissViewerResponse);

  onSubmit("raid-target-form", "raid target", raids?.submitRaidTargetForm);
  onClick("btn-dismiss-raid-response", "dismiss raid response", raids?.dismissRaidResponse);
}

function wireSettingsView({ appearance, displaySettings, serviceClient, updates, wallpaper }: DashboardFeatures): void {
  const opacity = document.getElementById("setting-panel-opacity") as HTMLInputElement | null;
  listenOn(opacity, "input", "panel opacity", displaySettings && (() => displaySettings.previewPanelOpacity(opacity?.value ?? "")));
  onClick("btn-save-local-settings", "save display settings", displaySettings?.saveDisplaySettings);
  onClick("btn-pick-wallpaper", "pick wallpaper", wallpaper?.pickWallpaper);
  onClick("btn-remove-wallpaper", "remove wallpaper", wallpaper?.removeWallpaper);

  onClick("btn-new-scheme", "new scheme", appearance?.openSchemeBuilder);
  listenOn(document.getElementById("scheme-builder-name"), "input", "scheme preview", appearance?.redrawSchemePreview);
  // The colour inputs are drawn afresh for every scheme, so listen on their container.
  listenOn(document.getElementById("scheme-color-fields"), "input", "scheme preview", appearance?.redrawSchemePreview);
  onClick("btn-save-scheme", "save scheme", appearance?.saveSchemeFromBuilder);
  onClick("btn-delete-scheme", "delete scheme", appearance?.deleteSchemeFromBuilder);

  onClick("btn-submit-feedback", "submit feedback", serviceClient?.submitFeedbackForm);
  onClick("btn-check-updates", "check for updates", updates?.checkForUpdatesNow);
  onClick("btn-update-now", "update now", updates?.installPendingUpdate);
}

export function wireDashboardControls(features: DashboardFeatures): void {
  onEventSubStatus(showChatConnectionStatus);
  wireNavigation(features);
  wireOverlays(features);
  wireTwitchConnection(features);
  wireMainView(features);
  wirePanicShortcut();
  wireChatDock(features);
  wireOtherViews(features);
  wireSettingsView(features);
}
