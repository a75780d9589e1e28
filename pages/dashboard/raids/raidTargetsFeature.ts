// The user's raid targets: up to 10 channels of the user's own, kept in step with the product
// service, shown from the local cache first and then with their live status from Twitch.

import { getClock } from "../../shell/clock";
import { loadRaidTargetCache, saveRaidTargetCache } from "../../store/raidTargetCache";
import { getSetting } from "../../store/settingsStore";
import { isAnsweredFailure, isQueued } from "../../serviceClient/syncCall";
import { fetchBroadcasterInfo, fetchRaidTargetStreams } from "../../twitch/helixApi";
import { pageState, type RaidTarget } from "../page/pageState";
import { renderRaidTargets, showRaidResponse } from "./raidTargetLists";
import { channelNameFromField, keepLastLiveCheck, MAX_RAID_TARGETS, raidTargetFromService, withLiveStream } from "./raidTargetRecords";
import { addRaidTargetOnService, listRaidTargetsOnService, removeRaidTargetOnService, targetsOf } from "./raidTargetsSync";

const nowStamp = (): string => new Date(getClock().now()).toISOString();

// The migration of the list older versions kept in the settings store is tried once per page.
let migrationTried = false;

export function resetRaidTargetsForTests(): void {
  migrationTried = false;
}

async function saveRaidTargets(): Promise<void> {
  const owner = pageState.credentials.broadcasterId;
  if (!owner) return;
  try {
    await saveRaidTargetCache(owner, pageState.raidTargets);
  } catch (error) {
    console.warn("[RaidConfig] Unable to cache raid targets:", error);
  }
}

function takeServiceList(records: unknown[]): void {
  const mappedAt = nowStamp();
  const known = new Map(pageState.raidTargets.map((target) => [target.channelName, target]));
  pageState.raidTargets = records.map((record) => {
    const target = raidTargetFromService(record, mappedAt);
    return keepLastLiveCheck(target, known.get(target.channelName));
  });
}

async function migrateLegacyRaidTargets(): Promise<void> {
  const credentials = pageState.credentials;
  let legacy: unknown;
  try {
    legacy = JSON.parse(await getSetting(`raid_targets_${credentials.broadcasterId}`, "[]"));
  } catch {
    legacy = [];
  }
  if (!Array.isArray(legacy) || legacy.length === 0) return;
  console.log(`[RaidConfig] Migrating ${legacy.length} local raid target(s) to the server...`);
  for (const entry of legacy) {
    const channelName = typeof entry === "object" && entry !== null ? (entry as Record<string, unknown>).channelName : undefined;
    if (typeof channelName !== "string" || channelName === "") continue;
    await addRaidTargetOnService(credentials, channelName);
  }
  const result = await listRaidTargetsOnService(credentials);
  if (!result.success) return;
  takeServiceList(targetsOf(result));
  await saveRaidTargets();
  renderRaidTargets();
}

export async function syncRaidTargets(allowMigration: boolean): Promise<void> {
  if (!pageState.credentials.broadcasterId) return;
  const result = await listRaidTargetsOnService(pageState.credentials);
  if (!result.success) return;
  const records = targetsOf(result);
  if (records.length === 0 && allowMigration && !migrationTried) {
    migrationTried = true;
    await migrateLegacyRaidTargets();
    return;
  }
  migrationTried = true;
  takeServiceList(records);
  await saveRaidTargets();
  renderRaidTargets();
}

export async function loadRaidTargets(): Promise<void> {
  const owner = pageState.credentials.broadcasterId;
  if (!owner) {
    pageState.raidTargets = [];
    renderRaidTargets();
    return;
  }
  try {
    pageState.raidTargets = await loadRaidTargetCache(owner);
  } catch (error) {
    console.log("[RaidConfig] Unable to load cached raid targets:", error);
    pageState.raidTargets = [];
  }
  renderRaidTargets();
  await syncRaidTargets(true);
}

// The Twitch half of a refresh: user IDs Twitch has not given yet, then the live status.
async function refreshRaidTargetMetadata(): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  const targets = pageState.raidTargets;
  if (targets.length === 0 || !clientId || !accessToken) return;
  let lookedUp = false;
  for (const target of targets.filter((entry) => !entry.targetUserId)) {
    const user = await fetchBroadcasterInfo(clientId, accessToken, target.channelName);
    if (!user?.id) continue;
    target.targetUserId = user.id;
    target.displayName = user.display_name || target.displayName || target.channelName;
    target.profileImageUrl = user.profile_image_url || target.profileImageUrl;
    lookedUp = true;
  }
  const ids = targets.map((target) => target.targetUserId).filter((id) => id !== "");
  if (ids.length === 0) {
    if (lookedUp) await saveRaidTargets();
    renderRaidTargets();
    return;
  }
  try {
    const streams = await fetchRaidTargetStreams(clientId, accessToken, ids);
    const checkedAt = nowStamp();
    const asked = new Set(ids);
    // Applied to the list of this moment, so an add or removal answered meanwhile is kept; a
    // target that was not asked about keeps what it had.
    pageState.raidTargets = pageState.raidTargets.map((target: RaidTarget) =>
      asked.has(target.targetUserId) ? withLiveStream(target, streams.get(target.targetUserId), checkedAt) : target,
    );
    await saveRaidTargets();
  } catch (error) {
    console.log("[RaidConfig] Unable to refresh raid target metadata:", error);
  }
  renderRaidTargets();
}

export async function refreshRaidTargets(): Promise<void> {
  await syncRaidTargets(false);
  await refreshRaidTargetMetadata();
}

const ADD_REFUSALS: Record<string, string> = {
  max_targets_reached: "You can save up to 10 raid targets. Remove one before adding another.",
  twitch_lookup_failed: "Unable to reach Twitch right now. Please try again shortly.",
};

export async function submitRaidTargetForm(): Promise<void> {
  const field = document.getElementById("input-raid-target") as HTMLInputElement | null;
  const channelName = channelNameFromField(field?.value ?? "");
  if (!channelName) return showRaidResponse("Enter a valid Twitch channel name.");
  if (pageState.raidTargets.some((target) => target.channelName === channelName)) {
    return showRaidResponse("That channel is already a raid target.");
  }
  if (pageState.raidTargets.length >= MAX_RAID_TARGETS) {
    return showRaidResponse("You can save up to 10 raid targets. Remove one before adding another.");
  }
  const upperName = channelName.toUpperCase();
  showRaidResponse(`Looking up ${upperName} on Twitch...`);
  const result = await addRaidTargetOnService(pageState.credentials, channelName);
  if (isQueued(result)) return showRaidResponse("Currently offline — this will be added once reconnected.");
  if (!result.success) {
    const reason = isAnsweredFailure(result) ? result.reason : "";
    console.log("[RaidConfig] Add failed, reason:", reason);
    showRaidResponse(ADD_REFUSALS[reason] ?? "Twitch could not find that channel. Check the channel name and try again.");
    return;
  }
  takeServiceList(targetsOf(result));
  await saveRaidTargets();
  if (field) field.value = "";
  renderRaidTargets();
  showRaidResponse(`${upperName} was added as a raid target.`);
  // The new target's live status now rather than at the next refresh, so a live one can be
  // raided at once.
  await refreshRaidTargetMetadata();
}

export async function removeRaidTarget(channelName: string): Promise<void> {
  if (!channelName) return;
  const result = await removeRaidTargetOnService(pageState.credentials, channelName);
  const queued = isQueued(result);
  if (!result.success && !queued) {
    showRaidResponse("Unable to remove that raid target. Please try again.");
    return;
  }
  if (queued) {
    pageState.raidTargets = pageState.raidTargets.filter((target) => target.channelName !== channelName);
  } else {
    takeServiceList(targetsOf(result));
  }
  await saveRaidTargets();
  renderRaidTargets();
  showRaidResponse(queued ? "Currently offline — this will be removed once reconnected." : "Raid target removed.");
}
