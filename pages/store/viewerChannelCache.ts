// The cached list of the user's viewer-mode bookmarks, so the bookmarks can be drawn before
// the product service answers. Keyed by the user's own Twitch user ID.

import { localDatabase } from "./localDatabase";
import { countOf, entriesWorthCaching, flagOf, readFallbackList, textOf, writeFallbackList } from "./cachedChannelList";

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

const VIEWER_CHANNELS_FALLBACK_KEY = "mirvak_viewer_channels_cache";

function viewerChannelFromRow(row: Record<string, unknown>): ViewerChannel {
  const channelLogin = textOf(row.channel_login);
  return {
    channelId: textOf(row.channel_id),
    channelLogin,
    displayName: textOf(row.display_name) || channelLogin,
    profileImageUrl: textOf(row.profile_image_url),
    title: textOf(row.title),
    gameName: textOf(row.game_name),
    isLive: countOf(row.is_live) !== 0,
    viewerCount: countOf(row.viewer_count),
    startedAt: textOf(row.started_at),
    addedAt: textOf(row.added_at),
    lastCheckedAt: textOf(row.last_checked_at),
  };
}

export async function loadViewerChannelCache(userId: string): Promise<ViewerChannel[]> {
  const db = localDatabase();
  if (!db) return readFallbackList<ViewerChannel>(VIEWER_CHANNELS_FALLBACK_KEY, userId);
  const rows = await db.select(
    "SELECT * FROM viewer_channels WHERE user_id = ? ORDER BY is_live DESC, channel_login ASC",
    [userId],
  );
  return rows.map(viewerChannelFromRow);
}

// Replaces the user's whole cached list; anything that is not a list empties it.
export async function saveViewerChannelCache(userId: string, channels: unknown): Promise<void> {
  const kept = entriesWorthCaching<Partial<ViewerChannel>>(channels, (channel) => channel.channelId);
  const db = localDatabase();
  if (!db) {
    writeFallbackList(VIEWER_CHANNELS_FALLBACK_KEY, userId, kept);
    return;
  }
  await db.execute("DELETE FROM viewer_channels WHERE user_id = ?", [userId]);
  for (const channel of kept) {
    await db.execute(
      `INSERT INTO viewer_channels (user_id, channel_id, channel_login, display_name, profile_image_url,
        title, game_name, is_live, viewer_count, started_at, added_at, last_checked_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        userId,
        textOf(channel.channelId),
        textOf(channel.channelLogin),
        textOf(channel.displayName),
        textOf(channel.profileImageUrl),
        textOf(channel.title),
        textOf(channel.gameName),
        flagOf(channel.isLive),
        countOf(channel.viewerCount),
        textOf(channel.startedAt),
        textOf(channel.addedAt),
        textOf(channel.lastCheckedAt),
      ],
    );
  }
}
