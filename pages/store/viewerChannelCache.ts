// The cached list of the user's viewer-mode bookmarks, so the bookmarks can be drawn before
// the product service answers. Keyed by the user's own Twitch user ID.

import { cachedChannelList } from "./cachedChannelList";

export interface ViewerChannel {
  channelId: string;
  channelLogin: string;
  displayName: string;
  profileImageUrl: string;
  title: string;
  gameName: string;
  isLive: boolean;
  viewerCount: number;
  startedAt: string;
  addedAt: string;
  lastCheckedAt: string;
}

const viewerChannels = cachedChannelList<ViewerChannel>({
  table: "viewer_channels",
  ownerColumn: "user_id",
  columns: [
    ["channelId", "channel_id", "text"],
    ["channelLogin", "channel_login", "text"],
    ["displayName", "display_name", "text"],
    ["profileImageUrl", "profile_image_url", "text"],
    ["title", "title", "text"],
    ["gameName", "game_name", "text"],
    ["isLive", "is_live", "flag"],
    ["viewerCount", "viewer_count", "count"],
    ["startedAt", "started_at", "text"],
    ["addedAt", "added_at", "text"],
    ["lastCheckedAt", "last_checked_at", "text"],
  ],
  idField: "channelId",
  nameField: "channelLogin",
  orderBy: "is_live DESC, channel_login ASC",
  fallbackKey: "mirvak_viewer_channels_cache",
});

export const loadViewerChannelCache = (userId: string): Promise<ViewerChannel[]> => viewerChannels.load(userId);

// Replaces the user's whole cached list; anything that is not a list empties it.
export const saveViewerChannelCache = (userId: string, channels: unknown): Promise<void> => viewerChannels.save(userId, channels);
