// The bookmarks as the product service keeps them, shared with the web dashboard's viewer mode.
// An add or remove that gets no answer waits in the server queue for the next replay.

import { limitedSyncCall, syncChangeOrQueue, type SyncResult } from "../../serviceClient/syncCall";
import type { TwitchCredentials } from "../page/pageState";

export const VIEWER_CHANNELS_PATH = "/desktopViewerChannels.php";
const DIAGNOSTIC_CATEGORY = "viewer_channels";

const own = (credentials: TwitchCredentials) => ({ access_token: credentials.accessToken, broadcaster_id: credentials.broadcasterId });

export async function listViewerChannelsOnService(credentials: TwitchCredentials): Promise<SyncResult> {
  const result = await limitedSyncCall(VIEWER_CHANNELS_PATH, { ...own(credentials), action: "list" });
  if (!result.success) {
    const why = "reason" in result ? result.reason : "error" in result ? result.error : "";
    console.log("[ViewerChannelsSync] List failed, falling back to cache:", why);
  }
  return result;
}

export function addViewerChannelOnService(credentials: TwitchCredentials, login: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "add", VIEWER_CHANNELS_PATH, {
    ...own(credentials),
    client_id: credentials.clientId,
    action: "add",
    channel_login: login,
  });
}

export function removeViewerChannelOnService(credentials: TwitchCredentials, login: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "remove", VIEWER_CHANNELS_PATH, {
    ...own(credentials),
    action: "remove",
    channel_login: login,
  });
}

// The service's `channels` member, empty when absent.
export function channelsOf(result: SyncResult): unknown[] {
  const channels = result.success ? (result as Record<string, unknown>).channels : undefined;
  return Array.isArray(channels) ? channels : [];
}
