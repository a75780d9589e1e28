// The raid targets as the product service keeps them, shared with the web dashboard. An add or
// remove that gets no answer waits in the server queue for the next replay.

import { listOnService, listedMember, ownerFields, syncChangeOrQueue, type SyncResult } from "../../serviceClient/syncCall";
import type { TwitchCredentials } from "../page/pageState";

export const RAID_TARGETS_PATH = "/desktopRaidTargets.php";
const DIAGNOSTIC_CATEGORY = "raid_targets";

export function listRaidTargetsOnService(credentials: TwitchCredentials): Promise<SyncResult> {
  return listOnService(RAID_TARGETS_PATH, ownerFields(credentials), "[RaidTargetsSync]");
}

export function addRaidTargetOnService(credentials: TwitchCredentials, channelName: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "add", RAID_TARGETS_PATH, {
    ...ownerFields(credentials),
    broadcaster_name: credentials.broadcasterName,
    client_id: credentials.clientId,
    action: "add",
    target_channel_name: channelName,
  });
}

export function removeRaidTargetOnService(credentials: TwitchCredentials, channelName: string): Promise<SyncResult> {
  return syncChangeOrQueue(DIAGNOSTIC_CATEGORY, "remove", RAID_TARGETS_PATH, {
    ...ownerFields(credentials),
    action: "remove",
    target_channel_name: channelName,
  });
}

// The service's `targets` member, empty when absent.
export function targetsOf(result: SyncResult): unknown[] {
  return listedMember(result, "targets");
}
