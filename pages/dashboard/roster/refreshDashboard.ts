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
  fetchChatSettings,
  fetchChatters,
  fetchFollowerCount,
  fetchModerators,
  fetchStreamInfo,
  fetchSubscriberCount,
  fetchVips,
} from "../../twitch/helixApi";
import { runGuardedStep } from "../../shell/guardedStep";
import { keepAccessTokenFresh } from "../page/accessToken";
import { pageState } from "../page/pageState";
import { renderRoster } from "./renderRoster";
import { memberId } from "./rosterCards";
import { showLastUpdate } from "../page/statusLine";
import { workingChannel } from "../page/workingChannel";
import type { RosterHandOver } from "./handOver";

// The other features' steps must not cost the user the roster when one of them fails.
async function runStep(name: string, step: (() => unknown) | undefined): Promise<void> {
  if (step) await runGuardedStep(`[Dashboard] ${name}`, step);
}

function showStreamStatus(live: boolean): void {
  const status = document.getElementById("stat-stream-status");
  if (!status) return;
  status.textContent = live ? "ONLINE" : "OFFLINE";
  status.classList.toggle("online", live);
}

async function showLiveState(handOver: RosterHandOver, clientId: string, accessToken: string, channelId: string): Promise<void> {
  const stream = await fetchStreamInfo(clientId, accessToken, channelId);
  if (stream && (stream as { type?: unknown }).type === "live") {
    pageState.isChannelLive = true;
    showStreamStatus(true);
    const record = stream as Record<string, unknown>;
    const { cacheStreamInfo, showStreamPreview } = handOver;
    if (cacheStreamInfo) await runStep("cacheStreamInfo", () => cacheStreamInfo(record));
    if (showStreamPreview) await runStep("showStreamPreview", () => showStreamPreview(record, true));
  } else {
    // A failed read counts as offline.
    pageState.isChannelLive = false;
    showStreamStatus(false);
    await runStep("showCachedStreamInfo", handOver.showCachedStreamInfo);
  }
}

export async function refreshDashboard(handOver: RosterHandOver): Promise<void> {
  // The token step renews a token about to run out and hands it to the EventSub session. When
  // nothing was renewed the stored credentials are taken as they are: reads with a dead token
  // fail quietly and the next turn tries again.
  if (!(await keepAccessTokenFresh())) pageState.credentials = await loadTwitchCredentials();
  const { clientId, accessToken, broadcasterId: ownId } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) return;

  const { setTtsContext, applyChatSettings } = handOver;
  if (setTtsContext) await runStep("setTtsContext", () => setTtsContext(accessToken, channelId));

  await showLiveState(handOver, clientId, accessToken, channelId);

  // Each read answers an empty list or null on failure, so none of them stops the refresh.
  const [chatters, moderators, vips, chatSettings, followerTotal, subscriberTotal] = await Promise.all([
    fetchChatters(clientId, accessToken, channelId, ownId),
    fetchModerators(clientId, accessToken, channelId),
    fetchVips(clientId, accessToken, channelId),
    fetchChatSettings(clientId, accessToken, channelId, ownId),
    fetchFollowerCount(clientId, accessToken, channelId),
    fetchSubscriberCount(clientId, accessToken, channelId),
  ]);

  // From here to the counters nothing awaits, so these results land together.
  pageState.vipIds = new Set(vips.map(memberId).filter((id) => id !== ""));
  if (chatSettings && applyChatSettings) {
    // Started, not awaited: the chat modes land in this same synchronous step.
    void runGuardedStep("[Dashboard] applyChatSettings", () => applyChatSettings(chatSettings as Record<string, unknown>));
  }
  renderRoster(chatters, moderators);
  // A failed total leaves the counter as it was.
  const followers = document.getElementById("stat-followers-count");
  if (followerTotal !== null && followers) followers.textContent = String(followerTotal);
  const subscribers = document.getElementById("stat-subs-count");
  if (subscriberTotal !== null && subscribers) subscribers.textContent = String(subscriberTotal);

  await runStep("checkActiveRaid", handOver.checkActiveRaid);
  showLastUpdate();
}
