// The last live stream of each channel, kept in the settings store so the STREAM INFO preview
// has something to show while the channel is offline, and before Twitch has answered at all.

import { getSetting, setSetting } from "../../store/settingsStore";
import { getClock } from "../../shell/clock";
import { workingChannel } from "../page/workingChannel";
import { pageState } from "../page/pageState";
import { showStreamPreview, type StreamRecord } from "./streamPreview";
import { followWorkingChannel } from "./channelInformationForm";

export function streamCacheKey(channelId: string): string {
  return `stream_info_${channelId}`;
}

// Every dashboard refresh passes through here or through showCachedStreamInfo, the channel
// switch's refresh included: the STREAM INFO form follows the working channel from here.
export async function cacheStreamInfo(stream: StreamRecord): Promise<void> {
  followWorkingChannel();
  const channelId = workingChannel(pageState).id;
  if (!channelId) return;
  const cached = { ...stream, cached_at: new Date(getClock().now()).toISOString() };
  await setSetting(streamCacheKey(channelId), JSON.stringify(cached));
}

function parseCachedStream(text: string): StreamRecord | null {
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) return parsed as StreamRecord;
    throw new Error("the cached stream is not a record");
  } catch (error) {
    console.warn("[StreamInfo] Unable to read cached stream metadata:", error);
    return null;
  }
}

export async function showCachedStreamInfo(): Promise<void> {
  followWorkingChannel();
  const channelId = workingChannel(pageState).id;
  if (!channelId) return;
  const text = await getSetting(streamCacheKey(channelId), "");
  showStreamPreview(parseCachedStream(text), false);
}
