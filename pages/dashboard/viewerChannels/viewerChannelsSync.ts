// The bookmarks as the product service keeps them, shared with the web dashboard's viewer mode.
// An add or remove that gets no answer waits in the server queue for the next replay.

import { listOnService, listedMember, ownerFields, syncChangeOrQueue, type SyncResult } from "../../serviceClient/syncCall";
import type { TwitchCredentials } from "../page/pageState";

export const VIEWER_CHANNELS_PATH = "/desktopViewerChannels.php";
const DIAGNOSTIC_CATEGORY = "viewer_channels";

export function listViewerChannelsOnService(credentials: TwitchCredentials): Promise<SyncResult> {
  return listOnService(VIEWER_CHANNELS_PATH, ownerFields(credentials), "[ViewerChannelsSync]");
}

export function addViewerChannelOnService(credentials: TwitchCredentials, login: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "add", VIEWER_CHANNELS_PATH, {
    ...ownerFields(credentials),
    client_id: credentials.clientId,
    action: "add",
    channel_login: login,
  });
}

export function removeViewerChannelOnService(credentials: TwitchCredentials, login: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "remove", VIEWER_CHANNELS_PATH, {
    ...ownerFields(credentials),
    action: "remove",
    channel_login: login,
  });
}

// The service's `channels` member, empty when absent.
export function channelsOf(result: SyncResult): unknown[] {
  return listedMember(result, "channels");
}
