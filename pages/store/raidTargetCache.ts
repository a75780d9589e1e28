// The cached list of the user's raid targets, so the raid list can be drawn before the
// product service answers. Keyed by the user's own broadcaster ID.

import { cachedChannelList } from "./cachedChannelList";

export interface RaidTarget {
  targetUserId: string;
  channelName: string;
  displayName: string;
  profileImageUrl: string;
  targetChannelTitle: string;
  gameName: string;
  language: string;
  isLive: boolean;
  viewerCount: number;
  startedAt: string;
  lastUpdatedAt: string;
}

const raidTargets = cachedChannelList<RaidTarget>({
  table: "raid_targets",
  ownerColumn: "broadcaster_id",
  columns: [
    ["targetUserId", "target_user_id", "text"],
    ["channelName", "channel_name", "text"],
    ["displayName", "display_name", "text"],
    ["profileImageUrl", "profile_image_url", "text"],
    ["targetChannelTitle", "target_channel_title", "text"],
    ["gameName", "game_name", "text"],
    ["language", "language", "text"],
    ["isLive", "is_live", "flag"],
    ["viewerCount", "viewer_count", "count"],
    ["startedAt", "started_at", "text"],
    ["lastUpdatedAt", "last_updated_at", "text"],
  ],
  idField: "targetUserId",
  nameField: "channelName",
  orderBy: "is_live DESC, channel_name ASC",
  fallbackKey: "mirvak_raid_targets_cache",
});

export const loadRaidTargetCache = (broadcasterId: string): Promise<RaidTarget[]> => raidTargets.load(broadcasterId);

// Replaces the broadcaster's whole cached list; anything that is not a list empties it.
export const saveRaidTargetCache = (broadcasterId: string, targets: unknown): Promise<void> => raidTargets.save(broadcasterId, targets);
