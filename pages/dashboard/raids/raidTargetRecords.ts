// Raid target records: what the service's and Twitch's answers become, and the lines the lists
// show for a target.

import type { RaidTarget } from "../page/pageState";
import type { HelixStream } from "../../twitch/helixApi";

export const MAX_RAID_TARGETS = 10;
const CHANNEL_NAME_PATTERN = /^[a-z0-9_]{4,25}$/;

function textOf(value: unknown): string {
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}

function countOf(value: unknown): number {
  const count = typeof value === "string" && value.trim() === "" ? NaN : Number(value);
  return Number.isFinite(count) ? count : 0;
}

// The channel name the form's text stands for (trimmed, without one leading "@", lower case),
// or null when that is no Twitch login.
export function channelNameFromField(text: string): string | null {
  const name = text.trim().replace(/^@/, "").toLowerCase();
  return CHANNEL_NAME_PATTERN.test(name) ? name : null;
}

export function raidTargetFromService(record: unknown, mappedAt: string): RaidTarget {
  const entry = typeof record === "object" && record !== null ? (record as Record<string, unknown>) : {};
  const channelName = textOf(entry.target_channel_name);
  return {
    targetUserId: textOf(entry.target_user_id),
    channelName,
    displayName: channelName,
    profileImageUrl: textOf(entry.profile_image_url),
    targetChannelTitle: textOf(entry.target_channel_title),
    gameName: textOf(entry.game_name),
    language: textOf(entry.lang).toUpperCase(),
    isLive: countOf(entry.is_live) !== 0,
    viewerCount: countOf(entry.viewer_count),
    startedAt: textOf(entry.started_at),
    lastUpdatedAt: mappedAt,
  };
}

// The service keeps who the targets are, not whether they are live: a target it reports as not
// live that the page already knows keeps what the page last read from Twitch, so taking the
// service's list after an add or a removal does not show every live target offline (and take
// its RAID button away) until the next live check.
export function keepLastLiveCheck(fromService: RaidTarget, known: RaidTarget | undefined): RaidTarget {
  if (!known || fromService.isLive) return fromService;
  return {
    ...known,
    targetUserId: fromService.targetUserId || known.targetUserId,
    channelName: fromService.channelName,
    profileImageUrl: fromService.profileImageUrl || known.profileImageUrl,
  };
}

export function withLiveStream(target: RaidTarget, stream: HelixStream | undefined, checkedAt: string): RaidTarget {
  if (!stream) return { ...target, isLive: false, viewerCount: 0, lastUpdatedAt: checkedAt };
  return {
    ...target,
    displayName: textOf(stream.user_name) || target.displayName,
    targetChannelTitle: textOf(stream.title),
    gameName: textOf(stream.game_name),
    language: textOf(stream.language).toUpperCase(),
    isLive: true,
    viewerCount: countOf(stream.viewer_count),
    startedAt: textOf(stream.started_at),
    lastUpdatedAt: checkedAt,
  };
}

export function shownName(target: RaidTarget): string {
  return target.displayName || target.channelName;
}

export function statusLine(target: RaidTarget): string {
  if (!target.lastUpdatedAt) return "Target information has not been updated.";
  if (target.isLive) {
    return [target.gameName, target.language, `${target.viewerCount} viewers`].filter((part) => part !== "").join(" · ");
  }
  const checked = new Date(target.lastUpdatedAt);
  const time = Number.isNaN(checked.getTime()) ? target.lastUpdatedAt : checked.toLocaleTimeString();
  return `OFFLINE · Last checked ${time}`;
}

// "Stream Duration: {h}h {m}m" for a live target with a start time, else null.
export function streamDuration(target: RaidTarget, nowMs: number): string | null {
  if (!target.isLive || !target.startedAt) return null;
  const started = Date.parse(target.startedAt);
  if (Number.isNaN(started)) return null;
  const seconds = Math.max(0, Math.floor((nowMs - started) / 1000));
  return `Stream Duration: ${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m`;
}
