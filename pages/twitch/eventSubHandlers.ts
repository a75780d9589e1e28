// Who hears what the EventSub session receives. Other modules register their handlers once,
// when the page loads; every notification goes to its list in registration order. One
// failing handler must not cost the others their event (the chat dock throwing must not
// silence text-to-speech), so each call is isolated.
//
// Bans, timeouts, unbans and the other moderation actions also reach `onModerationAction` as
// one typed event, whether Twitch told of them with `channel.ban`/`channel.unban` (the user's
// own channel) or with `channel.moderate` (a channel the user moderates).

import { moderationActionFromNotification, type ModerationAction } from "./moderationActions";

export type EventSubStatus = "connected" | "reconnecting" | "disconnected" | string;

export type EventSubEvent = Record<string, unknown>;
export type EventSubHandler = (event: EventSubEvent) => unknown;
export type EventSubStatusHandler = (status: EventSubStatus) => unknown;

const chatMessageHandlers: EventSubHandler[] = [];
const messageDeleteHandlers: EventSubHandler[] = [];
const automodHoldHandlers: EventSubHandler[] = [];
const automodUpdateHandlers: EventSubHandler[] = [];
const banHandlers: EventSubHandler[] = [];
const unbanHandlers: EventSubHandler[] = [];
const unbanRequestHandlers: EventSubHandler[] = [];
const statusHandlers: EventSubStatusHandler[] = [];
const moderationHandlers: Array<(action: ModerationAction) => unknown> = [];

const handlersByType: Record<string, EventSubHandler[]> = {
  "channel.chat.message": chatMessageHandlers,
  "channel.chat.message_delete": messageDeleteHandlers,
  "automod.message.hold": automodHoldHandlers,
  "automod.message.update": automodUpdateHandlers,
  "channel.ban": banHandlers,
  "channel.unban": unbanHandlers,
  "channel.moderate": [],
  "channel.shield_mode.begin": [],
  "channel.shield_mode.end": [],
  "channel.unban_request.create": unbanRequestHandlers,
  "channel.unban_request.resolve": unbanRequestHandlers,
};

export function onChatMessage(handler: EventSubHandler): void {
  chatMessageHandlers.push(handler);
}

export function onChatMessageDelete(handler: EventSubHandler): void {
  messageDeleteHandlers.push(handler);
}

export function onAutomodHold(handler: EventSubHandler): void {
  automodHoldHandlers.push(handler);
}

export function onAutomodUpdate(handler: EventSubHandler): void {
  automodUpdateHandlers.push(handler);
}

export function onChannelBan(handler: EventSubHandler): void {
  banHandlers.push(handler);
}

export function onChannelUnban(handler: EventSubHandler): void {
  unbanHandlers.push(handler);
}

// A viewer asked to be unbanned, or a moderator answered a request: both mean the pending list
// changed.
export function onUnbanRequest(handler: EventSubHandler): void {
  unbanRequestHandlers.push(handler);
}

export function onModerationAction(handler: (action: ModerationAction) => unknown): void {
  moderationHandlers.push(handler);
}

export function onEventSubStatus(handler: EventSubStatusHandler): void {
  statusHandlers.push(handler);
}

function logHandlerError(error: unknown): void {
  console.error("[EventSub] handler error:", error);
}

// Calls each handler without waiting for it; a handler that fails later, asynchronously, is
// logged the same way as one that throws at once.
function callEach<T>(handlers: ReadonlyArray<(value: T) => unknown>, value: T): void {
  for (const handler of handlers) {
    try {
      const outcome = handler(value);
      if (outcome instanceof Promise) outcome.catch(logHandlerError);
    } catch (error) {
      logHandlerError(error);
    }
  }
}

const BAN_KINDS: ReadonlySet<string> = new Set(["ban", "timeout", "unban", "untimeout"]);

// On the user's own channel `channel.ban` and `channel.unban` tell of bans, timeouts and unbans;
// `channel.moderate`, subscribed there too for the other actions, would tell them a second time.
// Its subscription on the own channel is the one whose moderator is the broadcaster.
function toldByBanNotifications(subscriptionType: string, action: ModerationAction, condition: unknown): boolean {
  if (subscriptionType !== "channel.moderate" || !BAN_KINDS.has(action.kind)) return false;
  const { broadcaster_user_id: channel, moderator_user_id: moderator } = (condition ?? {}) as Record<string, unknown>;
  return typeof channel === "string" && channel !== "" && channel === moderator;
}

// Subscription types outside the table are ignored. `condition` is the subscription's, as
// Twitch repeats it in each notification.
export function dispatchNotification(subscriptionType: unknown, event: EventSubEvent, condition?: unknown): void {
  if (typeof subscriptionType !== "string" || !Object.hasOwn(handlersByType, subscriptionType)) return;
  callEach(handlersByType[subscriptionType] ?? [], event);
  const action = moderationActionFromNotification(subscriptionType, event);
  if (action && !toldByBanNotifications(subscriptionType, action, condition)) callEach(moderationHandlers, action);
}

export function reportEventSubStatus(status: EventSubStatus): void {
  callEach(statusHandlers, status);
}

export function clearEventSubHandlersForTests(): void {
  for (const list of [...Object.values(handlersByType), statusHandlers, moderationHandlers]) list.length = 0;
}
