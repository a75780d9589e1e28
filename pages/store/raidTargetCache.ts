// The cached list of the user's raid targets, so the raid list can be drawn before the
// product service answers. Keyed by the user's own broadcaster ID.

import { localDatabase } from "./localDatabase";
import { countOf, entriesWorthCaching, flagOf, readFallbackList, textOf, writeFallbackList } from "./cachedChannelList";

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

const RAID_TARGETS_FALLBACK_KEY = "mirvak_raid_targets_cache";

function raidTargetFromRow(row: Record<string, unknown>): RaidTarget {
  const channelName = textOf(row.channel_name);
  return {
    targetUserId: textOf(row.target_user_id),
    channelName,
    displayName: textOf(row.display_name) || channelName,
    profileImageUrl: textOf(row.profile_image_url),
    targetChannelTitle: textOf(row.target_channel_title),
    gameName: textOf(row.game_name),
    language: textOf(row.language),
    isLive: countOf(row.is_live) !== 0,
    viewerCount: countOf(row.viewer_count),
    startedAt: textOf(row.started_at),
    lastUpdatedAt: textOf(row.last_updated_at),
  };
}

export async function loadRaidTargetCache(broadcasterId: string): Promise<RaidTarget[]> {
  const db = localDatabase();
  if (!db) return readFallbackList<RaidTarget>(RAID_TARGETS_FALLBACK_KEY, broadcasterId);
  const rows = await db.select(
    "SELECT * FROM raid_targets WHERE broadcaster_id = ? ORDER BY is_live DESC, channel_name ASC",
    [broadcasterId],
  );
  return rows.map(raidTargetFromRow);
}

// Replaces the broadcaster's whole cached list; anything that is not a list empties it.
export async function saveRaidTargetCache(broadcasterId: string, targets: unknown): Promise<void> {
  const kept = entriesWorthCaching<Partial<RaidTarget>>(targets, (target) => target.targetUserId);
  const db = localDatabase();
  if (!db) {
    writeFallbackList(RAID_TARGETS_FALLBACK_KEY, broadcasterId, kept);
    return;
  }
  await db.execute("DELETE FROM raid_targets WHERE broadcaster_id = ?", [broadcasterId]);
  for (const target of kept) {
    await db.execute(
      `INSERT INTO raid_targets (broadcaster_id, target_user_id, channel_name, display_name, profile_image_url,
        target_channel_title, game_name, language, is_live, viewer_count, started_at, last_updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        broadcasterId,
        textOf(target.targetUserId),
        textOf(target.channelName),
        textOf(target.displayName),
        textOf(target.profileImageUrl),
        textOf(target.targetChannelTitle),
        textOf(target.gameName),
        textOf(target.language),
        flagOf(target.isLive),
        countOf(target.viewerCount),
        textOf(target.startedAt),
        textOf(target.lastUpdatedAt),
      ],
    );
  }
}
