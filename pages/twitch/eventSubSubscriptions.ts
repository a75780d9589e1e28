// The subscriptions a fresh EventSub session needs for the working channel, and the Helix
// request that creates one. A refused or failed subscription is logged and skipped: the
// session stays useful for the other event kinds, and Twitch would refuse a retry the same way.

import { errorMessage } from "../shell/errorMessage";
import { readTwitchErrorBody } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixAddress, helixHeaders } from "./helixTransport";
import { eventSubState } from "./eventSubState";

export type SubscriptionCondition = Record<string, string>;

interface ChannelSubscription {
  type: string;
  version: string;
  condition: (broadcasterId: string, userId: string) => SubscriptionCondition;
  // Who may subscribe: `channel.ban` and `channel.unban` take only the broadcaster's own token,
  // so on a moderated channel `channel.moderate` tells of bans, timeouts and unbans; on the own
  // channel it tells of the other actions (deletions, mode changes, terms) beside them.
  for?: "broadcaster" | "moderator";
}

// Twitch wants the token's own user in `user_id` and `moderator_user_id`: the channel itself on
// the user's own channel, the moderator on a moderated one.
export const CHANNEL_SUBSCRIPTIONS: readonly ChannelSubscription[] = [
  { type: "channel.chat.message", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, user_id: u }) },
  { type: "channel.chat.message_delete", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, user_id: u }) },
  { type: "automod.message.hold", version: "2", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "automod.message.update", version: "2", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "channel.ban", version: "1", condition: (b) => ({ broadcaster_user_id: b }), for: "broadcaster" },
  { type: "channel.unban", version: "1", condition: (b) => ({ broadcaster_user_id: b }), for: "broadcaster" },
  { type: "channel.moderate", version: "2", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "channel.shield_mode.begin", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "channel.shield_mode.end", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "channel.unban_request.create", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
  { type: "channel.unban_request.resolve", version: "1", condition: (b, u) => ({ broadcaster_user_id: b, moderator_user_id: u }) },
];

/** The subscriptions for a channel, given whether the token's user is its broadcaster. */
export function channelSubscriptionsFor(isBroadcaster: boolean): ChannelSubscription[] {
  const role = isBroadcaster ? "broadcaster" : "moderator";
  return CHANNEL_SUBSCRIPTIONS.filter((subscription) => !subscription.for || subscription.for === role);
}

// Subscribes the current session to one event kind. Never throws: the outcome only matters to
// the log.
export async function createEventSubSubscription(
  clientId: string,
  accessToken: string,
  type: string,
  version: string,
  condition: SubscriptionCondition,
): Promise<void> {
  const body = {
    type,
    version,
    condition,
    transport: { method: "websocket", session_id: eventSubState.sessionId },
  };
  try {
    const response = await helixFetch()(helixAddress("/eventsub/subscriptions"), {
      method: "POST",
      headers: helixHeaders("Client-Id", clientId, accessToken, true),
      body: JSON.stringify(body),
    });
    if (!response.ok) {
      // One line of text: the log keeps text, and an object there would read "[object Object]".
      const { body, message } = await readTwitchErrorBody(response);
      console.error(`[EventSub] Subscription failed for ${type}: ${response.status} ${message ?? JSON.stringify(body)}`);
    }
  } catch (error) {
    console.error(`[EventSub] Subscription request error for ${type}: ${errorMessage(error)}`);
  }
}

// The token's own user, set by the page that knows it; empty means the channel's own token.
let actingUserId = "";

export function setEventSubActingUser(userId: string): void {
  actingUserId = userId;
}

// Counts the runs below, so that a run overtaken by a newer one ends quietly.
let latestRun = 0;

// One request at a time, in table order. The context is read before each request so that a
// token renewed meanwhile is used. A run ends early when the session it works for is gone: a
// stop, a channel switch (a new context) or a newer fresh session (which makes its own run);
// its remaining requests would otherwise subscribe the wrong channel or subscribe twice.
export async function subscribeChannelEvents(): Promise<void> {
  const context = eventSubState.context;
  if (!context) return;
  const run = ++latestRun;
  const userId = actingUserId || context.broadcasterId;
  for (const subscription of channelSubscriptionsFor(userId === context.broadcasterId)) {
    if (run !== latestRun || eventSubState.stopped || eventSubState.context !== context) return;
    await createEventSubSubscription(
      context.clientId,
      context.accessToken,
      subscription.type,
      subscription.version,
      subscription.condition(context.broadcasterId, userId),
    );
  }
}
