// The raid targets as the product service keeps them, shared with the web dashboard. An add or
// remove that gets no answer waits in the server queue for the next replay.

import { limitedSyncCall, syncChangeOrQueue, type SyncResult } from "../../serviceClient/syncCall";
import type { TwitchCredentials } from "../page/pageState";

export const RAID_TARGETS_PATH = "/desktopRaidTargets.php";
const DIAGNOSTIC_CATEGORY = "raid_targets";

const own = (credentials: TwitchCredentials) => ({ access_token: credentials.accessToken, broadcaster_id: credentials.broadcasterId });

export async function listRaidTargetsOnService(credentials: TwitchCredentials): Promise<SyncResult> {
  const result = await limitedSyncCall(RAID_TARGETS_PATH, { ...own(credentials), action: "list" });
  if (!result.success) {
    const why = "reason" in result ? result.reason : "error" in result ? result.error : "";
    console.log("[RaidTargetsSync] List failed, falling back to cache:", why);
  }
  return result;
}

export function addRaidTargetOnService(credentials: TwitchCredentials, channelName: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "add", RAID_TARGETS_PATH, {
    ...own(credentials),
    broadcaster_name: credentials.broadcasterName,
    client_id: credentials.clientId,
    action: "add",
    target_channel_name: channelName,
  });
}

export function removeRaidTargetOnService(credentials: TwitchCredentials, channelName: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "remove", RAID_TARGETS_PATH, {
    ...own(credentials),
    action: "remove",
    target_channel_name: channelName,
  });
}

// The service's `targets` member, empty when absent.
export function targetsOf(result: SyncResult): unknown[] {
  const targets = result.success ? (result as Record<string, unknown>).targets : undefined;
  return Array.isArray(targets) ? targets : [];
}
