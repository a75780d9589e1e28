// The dashboard page's one in-memory record. Every dashboard, raid, chat, service, appearance
// and update module reads and writes this record; lasting copies live in the settings store.

import type { UpdateRecord } from "../shell/updater";
import type { RaidTarget } from "../store/raidTargetCache";
import type { ViewerChannel } from "../store/viewerChannelCache";
import type { TimerHandle } from "./clock";

export type { RaidTarget, UpdateRecord, ViewerChannel };

export interface TwitchCredentials {
  clientId: string;
  clientSecret: string;
  redirectUri: string;
  broadcasterId: string;
  broadcasterName: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: number; // Unix seconds, 0 when no expiry is stored
}

export const DEFAULT_REDIRECT_URI = "http://localhost:1420/auth-callback";

export function emptyTwitchCredentials(): TwitchCredentials {
  return {
    clientId: "",
    clientSecret: "",
    redirectUri: DEFAULT_REDIRECT_URI,
    broadcasterId: "",
    broadcasterName: "",
    accessToken: "",
    refreshToken: "",
    expiresAt: 0,
  };
}

export type AppModeName = "streamer" | "moderator" | "viewer";

export interface AppMode {
  mode: AppModeName;
  targetBroadcasterId: string | null;
  targetChannelName: string | null;
}

// Member records are used as Twitch sends them.
export type MemberRecord = Record<string, unknown>;
export type ChatSettingsRecord = Record<string, unknown>;

export interface ActiveRaid {
  toBroadcasterId: string;
  toBroadcasterLogin: string;
  toBroadcasterName: string;
  viewerCount: number | null;
  createdAt: string;
  remainingSeconds: number;
}

export interface ModeratedChannel {
  broadcasterId: string;
  broadcasterName: string;
  displayName: string;
}

export type ColourScheme = Record<string, unknown>;

export interface SchemeCatalog {
  official: ColourScheme[];
  personal: ColourScheme[];
}

// The five repeating refreshes that run while Twitch is connected.
export interface RefreshTimers {
  dashboard: TimerHandle;
  heartbeat: TimerHandle;
  raidTargets: TimerHandle;
  memberFlags: TimerHandle;
  viewerChannels: TimerHandle;
}

export interface DashboardTimers {
  refresh: RefreshTimers | null;
  raidCountdown: TimerHandle | null;
  modeCooldown: TimerHandle | null;
  statusFlash: TimerHandle | null;
}

export interface DashboardState {
  credentials: TwitchCredentials;
  installationHash: string;
  appMode: AppMode;
  lastChatters: MemberRecord[];
  shownViewers: MemberRecord[];
  channelModerators: MemberRecord[];
  vipIds: Set<string>;
  subscriberIds: Set<string>;
  followerIds: Set<string>;
  isChannelLive: boolean;
  chatSettings: ChatSettingsRecord | null;
  raidTargets: RaidTarget[];
  activeRaid: ActiveRaid | null;
  viewerChannels: ViewerChannel[];
  moderatedChannels: ModeratedChannel[];
  modeCooldownUntil: number;
  raidConfigLockedUntil: number;
  wallpaperPath: string;
  schemeCatalog: SchemeCatalog;
  pendingUpdate: UpdateRecord | null;
  timers: DashboardTimers;
  // The status line's text from before the pending flash; null while no flash is pending.
  statusTextBeforeFlash: string | null;
}

export function createDashboardState(): DashboardState {
  return {
    credentials: emptyTwitchCredentials(),
    installationHash: "",
    appMode: { mode: "streamer", targetBroadcasterId: null, targetChannelName: null },
    lastChatters: [],
    shownViewers: [],
    channelModerators: [],
    vipIds: new Set(),
    subscriberIds: new Set(),
    followerIds: new Set(),
    isChannelLive: false,
    chatSettings: null,
    raidTargets: [],
    activeRaid: null,
    viewerChannels: [],
    moderatedChannels: [],
    modeCooldownUntil: 0,
    raidConfigLockedUntil: 0,
    wallpaperPath: "",
    schemeCatalog: { official: [], personal: [] },
    pendingUpdate: null,
    timers: { refresh: null, raidCountdown: null, modeCooldown: null, statusFlash: null },
    statusTextBeforeFlash: null,
  };
}

export const pageState: DashboardState = createDashboardState();

// Puts the shared record back to its page-load values, keeping its identity so that modules
// holding a reference keep seeing the live record.
export function resetPageState(): void {
  Object.assign(pageState, createDashboardState());
}
