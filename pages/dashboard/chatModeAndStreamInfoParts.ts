// Hands the chat-mode panel and the STREAM INFO view to the dashboard frame: what each
// dashboard refresh passes on (chat settings, the live stream or the cached one), the cached
// preview shown at start-up, the mode buttons and PANIC, the save button and the tag field,
// and the form's load once the Twitch connection is confirmed.

import { installConnectionHooks } from "../twitch/connectionHooks";
import { loadChannelInformation } from "./channelInformationForm";
import { applyChatSettings } from "./chatModeButtons";
import { installLaterParts } from "./laterParts";
import { saveStreamInfo } from "./saveStreamInfo";
import { cacheStreamInfo, showCachedStreamInfo } from "./streamCache";
import { showStreamPreview } from "./streamPreview";
import { normalizeTagsField } from "./streamTags";
import { toggleChatMode } from "./toggleChatMode";

export function installChatModeAndStreamInfoParts(): void {
  installLaterParts({
    applyChatSettings,
    cacheStreamInfo,
    showStreamPreview,
    showCachedStreamInfo,
    toggleChatMode,
    saveStreamInfo,
    normalizeTagsField: () => void normalizeTagsField(),
  });
  installConnectionHooks({ loadChannelInformation });
}
