// The dashboard page's one in-memory record. Every dashboard, raid, chat, service, appearance
// and update module reads and writes this record; lasting copies live in the settings store.

import type { UpdateRecord } from "../../shell/updater";
import type { RaidTarget } from "../../store/raidTargetCache";
import type { ViewerChannel } from "../../store/viewerChannelCache";
import type { TimerHandle } from "../../shell/clock";
import { emptyTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";

export type { RaidTarget, TwitchCredentials, UpdateRecord, ViewerChannel };
export { emptyTwitchCredentials };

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

// The repeating refreshes that run while Twitch is connected, one handle for each refresh the
// page has.
export type RefreshTimers = TimerHandle[];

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
