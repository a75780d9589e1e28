// The sets behind the cards' markers (VIPs, subscribers, followers) belong to the channel they
// were read for. After a channel switch a set of the former channel is never shown: the cards
// get markers only from sets read for the channel they show, and the follow and sub markers are
// read for the new channel before its roster is drawn.

import { fetchAllFollowers, fetchAllSubscribers } from "../../twitch/helixApi";
import { isModeratingOtherChannel } from "../page/broadcasterOnly";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { memberId, type MemberFlags } from "./rosterCards";

// The channel each set was read for, by the set itself: the page state replaces its sets
// wholesale, so a set never changes channel. A set not listed here is the empty one the page
// starts with.
const channelOfSet = new WeakMap<ReadonlySet<string>, string>();

function belongsTo(set: ReadonlySet<string>, channelId: string): boolean {
  const owner = channelOfSet.get(set);
  return owner === undefined || owner === channelId;
}

function keyed(channelId: string, ids: Iterable<string>): Set<string> {
  const set = new Set(ids);
  channelOfSet.set(set, channelId);
  return set;
}

function idsOf(members: readonly Record<string, unknown>[]): string[] {
  return members.map(memberId).filter((id) => id !== "");
}

const NONE: ReadonlySet<string> = new Set();

// The markers of the working channel as they stand: a set of any other channel counts as empty.
export function currentMemberFlags(): MemberFlags {
  const channelId = workingChannel(pageState).id;
  const own = (set: ReadonlySet<string>) => (belongsTo(set, channelId) ? set : NONE);
  return {
    channelId,
    vipIds: own(pageState.vipIds),
    subscriberIds: own(pageState.subscriberIds),
    followerIds: own(pageState.followerIds),
    broadcasterOnlyHidden: isModeratingOtherChannel(pageState),
  };
}

export function setVipIds(channelId: string, vips: readonly Record<string, unknown>[]): void {
  pageState.vipIds = keyed(channelId, idsOf(vips));
}

// One read per channel at a time: the connect-time refreshes and a refresh after a switch share it.
const readsInFlight = new Map<string, Promise<void>>();

async function readMemberFlagsOnce(channelId: string): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  // Twitch lists a channel's subscribers to its broadcaster alone: a moderator does not ask.
  const subscribersReadable = !isModeratingOtherChannel(pageState);
  const [subscribers, followers] = await Promise.all([
    subscribersReadable ? fetchAllSubscribers(clientId, accessToken, channelId) : Promise.resolve([]),
    fetchAllFollowers(clientId, accessToken, channelId),
  ]);
  // Read for a channel the dashboard has left meanwhile: of no use, and it must not replace
  // the sets of the channel shown now.
  if (workingChannel(pageState).id !== channelId) return;
  pageState.subscriberIds = keyed(channelId, idsOf(subscribers));
  pageState.followerIds = keyed(channelId, idsOf(followers));
}

// Reads who subscribes to and follows the channel; a read already running for it is joined.
export function readMemberFlags(channelId: string): Promise<void> {
  const running = readsInFlight.get(channelId);
  if (running) return running;
  const read = readMemberFlagsOnce(channelId).finally(() => readsInFlight.delete(channelId));
  readsInFlight.set(channelId, read);
  return read;
}

// The follow and sub markers a dashboard refresh of this channel needs: none when they are this
// channel's already; after a switch, a read to wait for before the roster is drawn, so the new
// channel's cards never show without them (nor with the former channel's). Before any markers
// were read at all (the page has just connected) the roster is not held up by thousands of IDs:
// it is drawn at once and again when the markers arrive.
export type MarkersForRoster = { waitFor: Promise<void> } | { drawWhenArrived: Promise<void> } | null;

export function markersForRoster(channelId: string): MarkersForRoster {
  const readFor = channelOfSet.get(pageState.followerIds);
  if (readFor === channelId) return null;
  const reading = readMemberFlags(channelId);
  return readFor === undefined ? { drawWhenArrived: reading } : { waitFor: reading };
}

export function resetMemberMarkersForTests(): void {
  readsInFlight.clear();
}
