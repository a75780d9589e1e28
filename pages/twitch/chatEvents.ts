// A chat or AutoMod notification decoded once into what the chat keeps of it, for the chat
// pipeline and the held list alike. Every field is read defensively:
// the event is outside input, and a member of the wrong type becomes the empty value rather
// than something the renderer or the store would have to guess about.

import type { ChatMessageFields, HeldMessageFields } from "../store/chatHistoryStore";
import type { EventSubEvent } from "./eventSubHandlers";

function textOf(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

function firstText(...values: unknown[]): string {
  for (const value of values) {
    const text = textOf(value);
    if (text) return text;
  }
  return "";
}

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function fragmentsOf(message: Record<string, unknown>): unknown[] {
  return Array.isArray(message.fragments) ? message.fragments : [];
}

function badgeSets(event: EventSubEvent): Set<string> {
  const badges = Array.isArray(event.badges) ? event.badges : [];
  return new Set(badges.map((badge) => textOf(record(badge).set_id)));
}

export function rowFromChatEvent(event: EventSubEvent): ChatMessageFields {
  const message = record(event.message);
  const badges = badgeSets(event);
  return {
    message_id: textOf(event.message_id),
    chatter_id: textOf(event.chatter_user_id),
    chatter_name: firstText(event.chatter_user_name, event.chatter_user_login) || "unknown",
    text: textOf(message.text),
    fragments: fragmentsOf(message),
    color: textOf(event.color),
    is_sub: badges.has("subscriber") || badges.has("founder") ? 1 : 0,
    is_vip: badges.has("vip") ? 1 : 0,
    is_broadcaster: badges.has("broadcaster") ? 1 : 0,
    is_moderator: badges.has("moderator") ? 1 : 0,
  };
}

// The hold subscription is version 2, where Twitch puts the category and level inside an
// `automod` object (null when a blocked term caught the message); version 1 had them at the top.
export function heldMessageFromEvent(event: EventSubEvent): HeldMessageFields {
  const message = record(event.message);
  const automod = record(event.automod);
  const level = automod.level ?? event.level;
  return {
    message_id: textOf(event.message_id),
    chatter_id: textOf(event.user_id),
    chatter_name: firstText(event.user_name, event.user_login) || "unknown",
    text: textOf(message.text),
    fragments: fragmentsOf(message),
    hold_reason: textOf(event.reason) || "automod",
    automod_category: firstText(automod.category, event.category),
    automod_level: typeof level === "number" || typeof level === "string" ? level : null,
  };
}

export { textOf as eventText };
