// The preview block of STREAM INFO: the thumbnail and live state of the stream, either live
// from Twitch or the last live stream this dashboard saw.

import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { formChannel } from "./saveAvailability";

export type StreamRecord = Record<string, unknown>;

export const NO_STREAM_INFO_LINE = "Connect and go live once to cache your stream information.";
// A channel that has never been live here still has its title and category loaded in the form:
// the notice to connect would then say something that is not true.
export const NOT_LIVE_STATE = "NOT LIVE";
export const NOT_LIVE_LINE = "Your channel's title, category and tags are loaded below. A preview shows here while you are live.";

function channelInformationLoaded(): boolean {
  const channelId = workingChannel(pageState).id;
  return channelId !== "" && formChannel() === channelId;
}

const THUMBNAIL_WIDTH = "320";
const THUMBNAIL_HEIGHT = "180";

// A neutral grey 16:9 frame, drawn inline so it needs no file and no network.
export const THUMBNAIL_PLACEHOLDER =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180"><rect width="320" height="180" fill="#2a2a33"/></svg>',
  );

function validDate(value: unknown): Date | null {
  if (typeof value !== "string" || value === "") return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

function viewerCount(stream: StreamRecord): number {
  const count = Number(stream.viewer_count);
  return Number.isFinite(count) ? count : 0;
}

export function streamPreviewLine(stream: StreamRecord, live: boolean): string {
  if (live) {
    const startedAt = validDate(stream.started_at);
    const since = startedAt ? `Live since ${startedAt.toLocaleTimeString()}` : "Live on Twitch";
    return `${viewerCount(stream)} viewers · ${since}`;
  }
  const cachedAt = validDate(stream.cached_at);
  return cachedAt ? `Last updated ${cachedAt.toLocaleString()}` : "Saved stream information";
}

export function showStreamPreview(stream: StreamRecord | null, live: boolean): void {
  const thumbnail = document.getElementById("stream-thumbnail") as HTMLImageElement | null;
  const liveState = document.getElementById("stream-live-state");
  const line = document.getElementById("stream-info-placeholder");

  if (!stream) {
    thumbnail?.removeAttribute("src");
    thumbnail?.classList.add("hidden");
    const loaded = channelInformationLoaded();
    if (liveState) {
      liveState.textContent = loaded ? NOT_LIVE_STATE : "NO STREAM INFO";
      liveState.classList.remove("online");
    }
    if (line) line.textContent = loaded ? NOT_LIVE_LINE : NO_STREAM_INFO_LINE;
    return;
  }

  if (liveState) {
    liveState.textContent = live ? "ONLINE" : "LAST SAVED STREAM INFO";
    liveState.classList.toggle("online", live);
  }
  if (line) line.textContent = streamPreviewLine(stream, live);

  // Without a thumbnail address the previous picture stays: better than an empty frame.
  if (thumbnail && typeof stream.thumbnail_url === "string" && stream.thumbnail_url !== "") {
    // A picture that cannot load becomes a plain frame, not the browser's broken-image box.
    thumbnail.onerror = () => {
      thumbnail.onerror = null;
      thumbnail.src = THUMBNAIL_PLACEHOLDER;
    };
    thumbnail.src = stream.thumbnail_url.replaceAll("{width}", THUMBNAIL_WIDTH).replaceAll("{height}", THUMBNAIL_HEIGHT);
    thumbnail.classList.remove("hidden");
  }
}

// After the form has been filled: an empty preview now says the channel is not live. A stream
// on show stays; the block itself tells which it shows.
export function showChannelInformationLoaded(): void {
  const state = document.getElementById("stream-live-state")?.textContent;
  if (state !== "ONLINE" && state !== "LAST SAVED STREAM INFO") showStreamPreview(null, false);
}
