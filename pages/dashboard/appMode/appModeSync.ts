// The operating mode as the product service keeps it. Never queued: a mode change that did not
// reach the service is refused on the spot, and the user tries again.

import { limitedSyncCall, ownerFields, type SyncResult } from "../../serviceClient/syncCall";
import type { AppMode, AppModeName, TwitchCredentials } from "../page/pageState";

const APP_MODE_PATH = "/desktopAppMode.php";

export function getAppModeState(credentials: TwitchCredentials): Promise<SyncResult> {
  return limitedSyncCall(APP_MODE_PATH, { ...ownerFields(credentials), action: "get" });
}

export function setModeOnService(credentials: TwitchCredentials, mode: AppModeName): Promise<SyncResult> {
  return limitedSyncCall(APP_MODE_PATH, { ...ownerFields(credentials), client_id: credentials.clientId, action: "setMode", mode });
}

export function setModeratorTargetOnService(credentials: TwitchCredentials, id: string, name: string): Promise<SyncResult> {
  return limitedSyncCall(APP_MODE_PATH, {
    ...ownerFields(credentials),
    client_id: credentials.clientId,
    action: "setModeratorTarget",
    target_broadcaster_id: id,
    target_channel_name: name,
  });
}

export function isModeName(value: unknown): value is AppModeName {
  return value === "streamer" || value === "moderator" || value === "viewer";
}

// The page's record from the service's state; `fallbackMode` stands in for an empty mode.
export function appModeFromState(state: unknown, fallbackMode: AppModeName): AppMode {
  const record = typeof state === "object" && state !== null ? (state as Record<string, unknown>) : {};
  const text = (value: unknown) => (typeof value === "string" || typeof value === "number" ? String(value) : "");
  return {
    mode: isModeName(record.app_mode) ? record.app_mode : fallbackMode,
    targetBroadcasterId: text(record.target_broadcaster_id) || null,
    targetChannelName: text(record.target_channel_name) || null,
  };
}
