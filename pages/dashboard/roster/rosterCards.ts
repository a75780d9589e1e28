// The markup of the roster's cards: one card per member with its markers and action buttons,
// the empty card and the filler card. Names and IDs come from Twitch and are hostile input, so
// every value is escaped exactly once on its way into the markup.

import { escapeHtml } from "../../shell/escapeHtml";
import { BROADCASTER_ONLY_CHANGE } from "../page/broadcasterOnly";
import type { MemberRecord } from "../page/pageState";

export const MAX_CARDS_PER_GRID = 100;

export const VIEWERS_EMPTY_TEXT = "You currently have no viewers in channel";
export const MODERATORS_EMPTY_TEXT = "No moderators currently detected in channel.";
export const VIP_BLOCKS_MOD_TOOLTIP = "Remove VIP status before this viewer can be made a moderator";

export type MemberAction = "ban" | "add-mod" | "remove-mod" | "add-vip" | "remove-vip";

// What the viewer cards need to know about the channel, gathered once per render so each card
// is a handful of Set lookups.
export interface MemberFlags {
  channelId: string;
  vipIds: ReadonlySet<string>;
  subscriberIds: ReadonlySet<string>;
  followerIds: ReadonlySet<string>;
  // The user moderates another broadcaster's channel: VIP and sub markers cannot be known and
  // role changes cannot be made there.
  broadcasterOnlyHidden: boolean;
}

function textField(member: MemberRecord, field: string): string {
  const value = member[field];
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

export function memberId(member: MemberRecord): string {
  return textField(member, "user_id") || textField(member, "id");
}

export function memberName(member: MemberRecord): string {
  return textField(member, "user_name") || textField(member, "user_login") || textField(member, "login") || "Viewer";
}

// The name opens the member's user card; the bullet stays outside, so the button's name is the name.
function nameSpan(name: string, id = ""): string {
  if (!id) return `<span class="member-name">• ${escapeHtml(name)}</span>`;
  return (
    `<span class="member-name">• <button type="button" class="member-name-button" data-user-card="${escapeHtml(id)}" ` +
    `data-user-name="${escapeHtml(name)}" aria-label="${escapeHtml(`Open the user card of ${name}`)}">${escapeHtml(name)}</button></span>`
  );
}

// What each action does and to whom, for assistive technology: the labels alone ("+MOD")
// name neither.
const ACTION_NAMES: Record<MemberAction, (name: string) => string> = {
  ban: (name) => `Ban ${name}`,
  "add-mod": (name) => `Add mod status to ${name}`,
  "remove-mod": (name) => `Remove mod status from ${name}`,
  "add-vip": (name) => `Make ${name} a VIP`,
  "remove-vip": (name) => `Remove VIP status from ${name}`,
};

function actionButton(action: MemberAction, label: string, id: string, name: string): string {
  const classes = action === "ban" ? "member-action ban" : "member-action";
  return (
    `<button type="button" class="${classes}" data-member-action="${action}" ` +
    `data-user-id="${escapeHtml(id)}" data-user-name="${escapeHtml(name)}" ` +
    `aria-label="${escapeHtml(ACTION_NAMES[action](name))}">${label}</button>`
  );
}

// A button that cannot work here: disabled, without an action key (so no click can reach
// Twitch), and saying why both as its tooltip and to assistive technology.
function refusedButton(action: MemberAction, label: string, name: string, reason: string): string {
  return (
    `<button type="button" class="member-action" disabled title="${escapeHtml(reason)}" ` +
    `aria-label="${escapeHtml(ACTION_NAMES[action](name))}" aria-description="${escapeHtml(reason)}">${label}</button>`
  );
}

function badge(symbol: string, tooltip: string): string {
  return `<span class="member-badge" title="${tooltip}">${symbol}</span>`;
}

function viewerButtons(id: string, name: string, isVip: boolean, flags: MemberFlags): string {
  const ban = actionButton("ban", "BAN", id, name);
  // VIP status is not known to a moderator, so every viewer is offered the two role changes,
  // both refused.
  if (flags.broadcasterOnlyHidden) {
    return (
      ban +
      refusedButton("add-mod", "+MOD", name, BROADCASTER_ONLY_CHANGE) +
      refusedButton("add-vip", "+VIP", name, BROADCASTER_ONLY_CHANGE)
    );
  }
  if (isVip)
    return ban + refusedButton("add-mod", "+MOD", name, VIP_BLOCKS_MOD_TOOLTIP) + actionButton("remove-vip", "&minus;VIP", id, name);
  return ban + actionButton("add-mod", "+MOD", id, name) + actionButton("add-vip", "+VIP", id, name);
}

export function viewerCard(member: MemberRecord, flags: MemberFlags): string {
  const id = memberId(member);
  const name = memberName(member);
  if (id !== "" && id === flags.channelId) {
    return `<article class="member-card streamer">${nameSpan(name)}<span class="streamer-label">STREAMER</span></article>`;
  }
  const isVip = !flags.broadcasterOnlyHidden && flags.vipIds.has(id);
  let markers = "";
  if (!flags.broadcasterOnlyHidden && flags.subscriberIds.has(id)) markers += badge("♥", "Subscribed");
  if (isVip) markers += badge("♦", "VIP");
  // Without a follower list there is nothing to compare against, so nobody is marked.
  if (flags.followerIds.size > 0 && !flags.followerIds.has(id)) markers += badge("+", "Not following the channel");
  return `<article class="member-card">${nameSpan(name, id)}${markers}${viewerButtons(id, name, isVip, flags)}</article>`;
}

export function moderatorCard(member: MemberRecord): string {
  const name = memberName(member);
  return `<article class="member-card mod">${nameSpan(name, memberId(member))}${actionButton("remove-mod", "-MOD", memberId(member), name)}</article>`;
}

export function emptyCard(text: string): string {
  return `<div class="empty-card">${escapeHtml(text)}</div>`;
}

// Keeps the last row of a two-column grid from stretching one card across both columns.
export const FILLER_CARD = '<div class="member-card member-card-empty" aria-hidden="true"></div>';
