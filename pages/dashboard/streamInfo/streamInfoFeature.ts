// The STREAM INFO view and the MAIN view's stream preview: the cached and live stream shown,
// the channel information form loaded once connected, its save button and tag field.

import { followWorkingChannel, loadChannelInformation } from "./channelInformationForm";
import { saveStreamInfo } from "./saveStreamInfo";
import { cacheStreamInfo, showCachedStreamInfo } from "./streamCache";
import { showStreamPreview, type StreamRecord } from "./streamPreview";
import { normalizeTagsField } from "./streamTags";

export interface StreamInfoFeature {
  cacheStreamInfo(stream: StreamRecord): Promise<void>;
  showStreamPreview(stream: StreamRecord | null, live: boolean): void;
  showCachedStreamInfo(): Promise<void>;
  loadChannelInformation(): Promise<void>;
  saveStreamInfo(): Promise<void>;
  normalizeTagsField(): void;
  // After a channel switch: the form loads the new channel and SAVE follows who may save there.
  // Every dashboard refresh does this too; calling it from the switch makes it immediate.
  followWorkingChannel(): void;
}

export const streamInfoFeature: StreamInfoFeature = {
  cacheStreamInfo,
  showStreamPreview,
  showCachedStreamInfo,
  loadChannelInformation,
  saveStreamInfo,
  normalizeTagsField: () => void normalizeTagsField(),
  followWorkingChannel,
};
