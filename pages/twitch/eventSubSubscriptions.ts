// The six subscriptions a fresh EventSub session needs for the working channel, and the Helix
// request that creates one. A refused or failed subscription is logged and skipped: the
// session stays useful for the other event kinds, and Twitch would refuse a retry the same way.

import { readTwitchErrorBody } from "./helixErrors";
import { helixAddress, helixFetch, helixHeaders } from "./helixTransport";
import { eventSubState } from "./eventSubState";

export type SubscriptionCondition = Record<string, string>;

interface ChannelSubscription {
  type: string;
  version: string;
  condition: (broadcasterId: string) => SubscriptionCondition;
}

// The chat subscriptions read the chat as the channel itself and the AutoMod ones moderate as
// it, so the channel's ID stands in `user_id` and `moderator_user_id` too.
export const CHANNEL_SUBSCRIPTIONS: readonly ChannelSubscription[] = [
  { type: "channel.chat.message", version: "1", condition: (b) => ({ broadcaster_user_id: b, user_id: b }) },
  { type: "channel.chat.message_delete", version: "1", condition: (b) => ({ broadcaster_user_id: b, user_id: b }) },
  { type: "automod.message.hold", version: "2", condition: (b) => ({ broadcaster_user_id: b, moderator_user_id: b }) },
  { type: "automod.message.update", version: "2", condition: (b) => ({ broadcaster_user_id: b, moderator_user_id: b }) },
  { type: "channel.ban", version: "1", condition: (b) => ({ broadcaster_user_id: b }) },
  { type: "channel.unban", version: "1", condition: (b) => ({ broadcaster_user_id: b }) },
];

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
      console.error(`[EventSub] Subscription failed for ${type}:`, response.status, (await readTwitchErrorBody(response)).body);
    }
  } catch (error) {
    console.error(`[EventSub] Subscription request error for ${type}:`, error);
  }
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
  for (const subscription of CHANNEL_SUBSCRIPTIONS) {
    if (run !== latestRun || eventSubState.stopped || eventSubState.context !== context) return;
    await createEventSubSubscription(
      context.clientId,
      context.accessToken,
      subscription.type,
      subscription.version,
      subscription.condition(context.broadcasterId),
    );
  }
}
