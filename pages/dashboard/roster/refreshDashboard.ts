// The full refresh of the MAIN view: fresh token, the working channel's live state, then the
// roster, VIPs, chat settings and the follower and subscriber totals read together and shown.
//
// Refreshes overlap (the timer, REFRESH, the refresh after a member action, a channel switch)
// and are neither queued nor dropped: each one shows its results the moment its reads arrive,
// so what stays on screen is the last result to arrive. To keep the screen coherent, each
// refresh applies everything from its six reads (VIP markers, chat modes, cards and counters)
// in one synchronous step, never interleaved with another refresh's results.

import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import {
  readChatSettings,
  readChatters,
  readFollowerCount,
  readModerators,
  readStreamInfo,
  readSubscriberCount,
  readVips,
} from "../../twitch/helixApi";
import { logQuietReadFailure } from "../../twitch/helixErrors";
import { runGuardedStep } from "../../shell/guardedStep";
import { keepAccessTokenFresh } from "../page/accessToken";
import { BROADCASTER_ONLY_SEE, isModeratingOtherChannel, markBroadcasterOnly, NOT_AVAILABLE_TEXT } from "../page/broadcasterOnly";
import { showStreamStatus as showHeaderStreamStatus } from "../page/header";
import { pageState } from "../page/pageState";
import { markersForRoster, setVipIds } from "./memberMarkers";
import { renderRoster } from "./renderRoster";
import { showLastUpdate } from "../page/statusLine";
import { workingChannel } from "../page/workingChannel";
import type { RosterHandOver } from "./handOver";

// The other features' steps must not cost the user the roster when one of them fails.
async function runStep(name: string, step: (() => unknown) | undefined): Promise<void> {
  if (step) await runGuardedStep(`[Dashboard] ${name}`, step);
}

function showStreamStatus(live: boolean): void {
  showHeaderStreamStatus(live ? "live" : "offline");
}

// A failed read is logged and counted as not known: what is on screen stays as it was, rather
// than an empty roster or an OFFLINE channel being shown as the current state.
async function attempt<T>(operation: string, read: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
  try {
    return { ok: true, value: await read() };
  } catch (error) {
    logQuietReadFailure(operation, error);
    return { ok: false };
  }
}

// True when the live state could be read.
async function showLiveState(handOver: RosterHandOver, clientId: string, accessToken: string, channelId: string): Promise<boolean> {
  const read = await attempt("fetchStreamInfo", () => readStreamInfo(clientId, accessToken, channelId));
  if (!read.ok) return false;
  const stream = read.value;
  if ((stream as { type?: unknown }).type === "live") {
    pageState.isChannelLive = true;
    showStreamStatus(true);
    const record = stream as Record<string, unknown>;
    const { cacheStreamInfo, showStreamPreview } = handOver;
    if (cacheStreamInfo) await runStep("cacheStreamInfo", () => cacheStreamInfo(record));
    if (showStreamPreview) await runStep("showStreamPreview", () => showStreamPreview(record, true));
  } else {
    pageState.isChannelLive = false;
    showStreamStatus(false);
    await runStep("showCachedStreamInfo", handOver.showCachedStreamInfo);
  }
  return true;
}

// The channel whose totals the counters show. After a switch to another working channel a total
// whose read failed shows as unknown, never as the previous channel's number.
let totalsChannelId = "";
const UNKNOWN_TOTAL = "—";

type TotalRead = { ok: true; value: number | null } | { ok: false };
// Not asked at all: Twitch gives this total to the channel's broadcaster alone.
const BROADCASTER_ONLY: unique symbol = Symbol("broadcaster only");

function showTotal(id: string, read: TotalRead | typeof BROADCASTER_ONLY, keepOnFailure: boolean): void {
  const counter = document.getElementById(id);
  if (!counter) return;
  if (read === BROADCASTER_ONLY) {
    counter.textContent = NOT_AVAILABLE_TEXT;
    markBroadcasterOnly(counter, BROADCASTER_ONLY_SEE);
    return;
  }
  markBroadcasterOnly(counter, null);
  if (read.ok && read.value !== null) counter.textContent = String(read.value);
  else if (!keepOnFailure || counter.textContent === NOT_AVAILABLE_TEXT) counter.textContent = UNKNOWN_TOTAL;
}

const skipped = Promise.resolve(null);

export async function refreshDashboard(handOver: RosterHandOver): Promise<void> {
  // The token step renews a token about to run out and hands it to the EventSub session. When
  // nothing was renewed the stored credentials are taken as they are: reads with a dead token
  // fail quietly and the next turn tries again.
  if (!(await keepAccessTokenFresh())) pageState.credentials = await loadTwitchCredentials();
  const { clientId, accessToken, broadcasterId: ownId } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) return;
  // On another broadcaster's channel the user is a moderator: Twitch keeps the moderator and VIP
  // lists and the subscriber total for the broadcaster, so they are not asked for.
  const moderating = isModeratingOtherChannel(pageState);

  const { setTtsContext, applyChatSettings } = handOver;
  if (setTtsContext) await runStep("setTtsContext", () => setTtsContext(accessToken, channelId));

  const liveStateRead = await showLiveState(handOver, clientId, accessToken, channelId);

  const markers = markersForRoster(channelId);
  if (markers && "drawWhenArrived" in markers) {
    void markers.drawWhenArrived.then(() => {
      if (workingChannel(pageState).id === channelId && pageState.lastChatters.length > 0) {
        renderRoster(pageState.lastChatters, pageState.channelModerators);
      }
    });
  }

  // A failed read never stops the others; each part of the screen changes only with its own
  // successful reads.
  const [chatters, moderators, vips, chatSettings, followerTotal, subscriberTotal] = await Promise.all([
    attempt("fetchChatters", () => readChatters(clientId, accessToken, channelId, ownId)),
    moderating ? skipped : attempt("fetchModerators", () => readModerators(clientId, accessToken, channelId)),
    moderating ? skipped : attempt("fetchVips", () => readVips(clientId, accessToken, channelId)),
    attempt("fetchChatSettings", () => readChatSettings(clientId, accessToken, channelId, ownId)),
    attempt("fetchFollowerCount", () => readFollowerCount(clientId, accessToken, channelId)),
    moderating ? skipped : attempt("fetchSubscriberCount", () => readSubscriberCount(clientId, accessToken, channelId)),
  ]);
  if (markers && "waitFor" in markers) await markers.waitFor;

  // From here to the counters nothing awaits, so these results land together.
  if (moderating) setVipIds(channelId, []);
  else if (vips?.ok) setVipIds(channelId, vips.value);
  const settings = chatSettings.ok ? chatSettings.value : null;
  // Started here, so the chat modes land in this same synchronous step; what it reads besides
  // (Shield Mode) is waited for at the end, so a finished refresh has read everything it started.
  const settingsApplied =
    settings && applyChatSettings
      ? runGuardedStep("[Dashboard] applyChatSettings", () => applyChatSettings(settings as Record<string, unknown>))
      : null;
  // Without the chatters the cards stay as they were. A refused moderator list draws the cards
  // without it, as before.
  if (chatters.ok) renderRoster(chatters.value, moderators?.ok ? moderators.value : []);
  // A failed total leaves the counter as it was, as long as it is this channel's number.
  const sameChannel = totalsChannelId === "" || totalsChannelId === channelId;
  totalsChannelId = channelId;
  showTotal("stat-followers-count", followerTotal, sameChannel);
  showTotal("stat-subs-count", subscriberTotal ?? BROADCASTER_ONLY, sameChannel);

  await runStep("checkActiveRaid", handOver.checkActiveRaid);
  await settingsApplied;
  // "Last Update" says when the live state and the roster last showed Twitch's answer.
  if (liveStateRead && chatters.ok) showLastUpdate();
}
