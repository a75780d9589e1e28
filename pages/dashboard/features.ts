// The dashboard's features as one typed record. The entry module builds it and hands it to
// start-up and to the controls; a feature this version does not have is absent, and so its
// start-up steps are skipped and its controls are shown disabled.

import type { ChatModesFeature } from "./chatModes/chatModesFeature";
import type { ConnectionFeature } from "./connection/connectionFeature";
import type { RosterFeature } from "./roster/rosterFeature";
import type { AppModeFeature } from "./appMode/appModeFeature";
import type { ServiceClientFeature } from "./service/serviceFeature";
import type { StreamInfoFeature } from "./streamInfo/streamInfoFeature";
import type { ViewerChannelsFeature } from "./viewerChannels/viewerChannelsFeature";
import type { RaidsFeature } from "./raids/raidsFeature";
import type { UpdatesFeature } from "./updates/updatesFeature";
import type { WallpaperFeature } from "./displaySettings/wallpaper";
import type { SetupWizardFeature } from "./setupWizard/setupWizardFeature";
import type { AppearanceFeature } from "./appearance/appearanceFeature";
import type { DisplaySettingsFeature } from "./displaySettings/displaySettingsFeature";
import type { ModerationLogFeature } from "./moderationLog/moderationLogFeature";
import type { UserCardFeature } from "./userCard/userCardFeature";
import type { BansFeature } from "./bans/bansFeature";
import type { BlockedTermsFeature } from "./blockedTerms/blockedTermsFeature";

export type {
  AppearanceFeature,
  AppModeFeature,
  BansFeature,
  BlockedTermsFeature,
  DisplaySettingsFeature,
  ModerationLogFeature,
  RaidsFeature,
  UserCardFeature,
  ServiceClientFeature,
  SetupWizardFeature,
  UpdatesFeature,
  ViewerChannelsFeature,
};

type Task = () => Promise<void> | void;

// The chat dock in the MAIN view (its messages travel on to the chat window).
export interface ChatDockFeature {
  // Registered once, before start-up, so no event of the first EventSub session arrives
  // before its handlers exist.
  registerChatEventHandlers: Task;
  setChatChannelLabel: (channelName: string) => Promise<void> | void;
  postDockNotice: (text: string) => void;
  // The working channel's chat and held messages, at each channel switch.
  showChannelChat: (channelId: string) => Promise<void>;
  loadHeldMessages: (channelId: string) => Promise<void>;
  submitChatMessage: Task;
  clearChatPreview: Task;
}

// The dock's placement and the chat in a window of its own.
export interface ChatPopoutFeature {
  setChatDockPlacement: (mode: string) => void;
  openChatPopout: Task;
}

export interface TextToSpeechFeature {
  // Registered once, right after the chat dock's handlers, so speech follows what the dock shows.
  registerChatMessageHandler: Task;
  loadTtsVoices: Task;
  setTtsContext: (accessToken: string, channelId: string) => Promise<void> | void;
  // Applied with every display settings record: at start, after SAVE, after a wallpaper change.
  setTtsEnabled: (enabled: boolean) => void;
  // True only when the service stored the voice.
  saveTtsVoice: (voiceId: string) => Promise<boolean>;
}

// The features built on top of the connection and the MAIN view; each is absent until built.
export interface AddedFeatures {
  chatDock?: ChatDockFeature;
  chatPopout?: ChatPopoutFeature;
  displaySettings?: DisplaySettingsFeature;
  raids?: RaidsFeature;
  appMode?: AppModeFeature;
  viewerChannels?: ViewerChannelsFeature;
  serviceClient?: ServiceClientFeature;
  appearance?: AppearanceFeature;
  updates?: UpdatesFeature;
  setupWizard?: SetupWizardFeature;
  textToSpeech?: TextToSpeechFeature;
  moderationLog?: ModerationLogFeature;
  userCard?: UserCardFeature;
  // The MODERATION view's unban requests and ban list.
  bans?: BansFeature;
  blockedTerms?: BlockedTermsFeature;
}

export interface DashboardFeatures extends AddedFeatures {
  connection: ConnectionFeature;
  roster?: RosterFeature;
  streamInfo?: StreamInfoFeature;
  chatModes?: ChatModesFeature;
  // Choosing and removing the wallpaper of the SETTINGS view.
  wallpaper?: WallpaperFeature;
}
