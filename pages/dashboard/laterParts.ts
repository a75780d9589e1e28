// The seams where the dashboard frame hands over to the modules that fill it in: the local
// database, Twitch authorization, roster, chat, raids, appearance, service and updates.
// Each entry does nothing (or answers the neutral value) until its module installs the real
// operation with `installLaterParts`. The frame always calls through this record at the
// moment of use, so an installed operation takes effect for every later call.

import { emptyTwitchCredentials, type DashboardState, type TwitchCredentials } from "./pageState";

export type EventSubStatus = "connected" | "reconnecting" | "disconnected" | string;

export interface WorkingChannel {
  id: string;
  name: string;
}

type Task = () => Promise<void> | void;

export interface LaterParts {
  // Start-up, in the order the start-up sequence uses them.
  registerChatEventHandlers: Task;
  openLocalDatabase: Task;
  computeInstallationHash: () => Promise<string> | string;
  setupAuthorizationListeners: Task;
  completeAuthorizationFromPageUrl: () => Promise<string | null> | string | null;
  loadTwitchCredentials: () => Promise<TwitchCredentials> | TwitchCredentials;
  fillSettingsForm: (credentials: TwitchCredentials) => Promise<void> | void;
  applySelectedScheme: (userId: string) => Promise<unknown> | unknown;
  showCachedStreamInfo: Task;
  loadRaidTargets: Task;
  checkActiveRaid: Task;
  showCachedDonationLink: Task;
  showCachedAnnouncements: Task;
  loadDisplaySettings: Task;
  loadSchemeCatalog: Task;
  updateConnectButton: Task;
  verifyTwitchConnection: Task;
  shouldLaunchSetupWizard: (credentials: TwitchCredentials) => boolean;
  launchSetupWizard: Task;

  // The working channel: the moderated channel while moderator mode has a target, else the
  // user's own channel.
  getWorkingChannel: (state: DashboardState) => WorkingChannel;

  // Periodic refreshes.
  refreshDashboard: Task;
  sendHeartbeat: Task;
  refreshRaidTargets: Task;
  refreshMemberFlags: Task;
  refreshViewerChannels: Task;

  // What a dashboard refresh hands to the chat-mode panel, the stream preview and
  // text-to-speech.
  applyChatSettings: (settings: Record<string, unknown>) => Promise<void> | void;
  cacheStreamInfo: (stream: Record<string, unknown>) => Promise<void> | void;
  showStreamPreview: (stream: Record<string, unknown> | null, live: boolean) => Promise<void> | void;
  setTtsContext: (accessToken: string, channelId: string) => Promise<void> | void;

  // Diagnostics and EventSub status.
  appendDiagnosticLog: (category: string, message: string) => void;
  // A one-line notice in the chat dock (forwarded to the chat window); silent until the dock exists.
  postDockNotice: (text: string) => void;
  onEventSubStatus: (handler: (status: EventSubStatus) => void) => void;

  // Controls.
  saveConnectionSettings: Task;
  lookupBroadcasterIdFromForm: Task;
  toggleTwitchConnection: Task;
  authorizeFromBanner: Task;
  submitFeedbackForm: Task;
  checkForUpdatesNow: Task;
  installPendingUpdate: Task;
  chooseRosterLayout: (layout: string) => Promise<void> | void;
  toggleChatMode: (modeKey: string) => Promise<void> | void;
  saveStreamInfo: Task;
  normalizeTagsField: Task;
  changeAppMode: (mode: string) => Promise<void> | void;
  submitViewerChannelForm: Task;
  dismissViewerResponse: Task;
  submitRaidTargetForm: Task;
  dismissRaidResponse: Task;
  cancelActiveRaid: Task;
  previewPanelOpacity: (percent: string) => Promise<void> | void;
  saveDisplaySettings: Task;
  pickWallpaper: Task;
  removeWallpaper: Task;
  openSchemeBuilder: Task;
  redrawSchemePreview: Task;
  saveSchemeFromBuilder: Task;
  deleteSchemeFromBuilder: Task;
  loadTtsVoices: Task;
  // Runs before RAID CONFIG opens; false keeps the current view.
  mayOpenRaidConfig: () => boolean;
}

const nothing = (): void => {};

function neutralLaterParts(): LaterParts {
  return {
    registerChatEventHandlers: nothing,
    openLocalDatabase: nothing,
    computeInstallationHash: () => "",
    setupAuthorizationListeners: nothing,
    completeAuthorizationFromPageUrl: () => null,
    loadTwitchCredentials: emptyTwitchCredentials,
    fillSettingsForm: nothing,
    applySelectedScheme: nothing,
    showCachedStreamInfo: nothing,
    loadRaidTargets: nothing,
    checkActiveRaid: nothing,
    showCachedDonationLink: nothing,
    showCachedAnnouncements: nothing,
    loadDisplaySettings: nothing,
    loadSchemeCatalog: nothing,
    updateConnectButton: nothing,
    verifyTwitchConnection: nothing,
    shouldLaunchSetupWizard: () => false,
    launchSetupWizard: nothing,
    getWorkingChannel: (state) => ({ id: state.credentials.broadcasterId, name: state.credentials.broadcasterName }),
    refreshDashboard: nothing,
    sendHeartbeat: nothing,
    refreshRaidTargets: nothing,
    refreshMemberFlags: nothing,
    refreshViewerChannels: nothing,
    applyChatSettings: nothing,
    cacheStreamInfo: nothing,
    showStreamPreview: nothing,
    setTtsContext: nothing,
    appendDiagnosticLog: nothing,
    postDockNotice: nothing,
    onEventSubStatus: nothing,
    saveConnectionSettings: nothing,
    lookupBroadcasterIdFromForm: nothing,
    toggleTwitchConnection: nothing,
    authorizeFromBanner: nothing,
    submitFeedbackForm: nothing,
    checkForUpdatesNow: nothing,
    installPendingUpdate: nothing,
    chooseRosterLayout: nothing,
    toggleChatMode: nothing,
    saveStreamInfo: nothing,
    normalizeTagsField: nothing,
    changeAppMode: nothing,
    submitViewerChannelForm: nothing,
    dismissViewerResponse: nothing,
    submitRaidTargetForm: nothing,
    dismissRaidResponse: nothing,
    cancelActiveRaid: nothing,
    previewPanelOpacity: nothing,
    saveDisplaySettings: nothing,
    pickWallpaper: nothing,
    removeWallpaper: nothing,
    openSchemeBuilder: nothing,
    redrawSchemePreview: nothing,
    saveSchemeFromBuilder: nothing,
    deleteSchemeFromBuilder: nothing,
    loadTtsVoices: nothing,
    mayOpenRaidConfig: () => true,
  };
}

export const laterParts: LaterParts = neutralLaterParts();

export function installLaterParts(parts: Partial<LaterParts>): void {
  Object.assign(laterParts, parts);
}

export function resetLaterParts(): void {
  Object.assign(laterParts, neutralLaterParts());
}
