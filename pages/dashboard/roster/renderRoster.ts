// Draws the roster: viewers in chat (moderators left out, the broadcaster first) and the
// moderators, each grid rebuilt in one write, with the VIEWERS, MODS and heading counters
// counting every member even when only the first cards are drawn.

import { BROADCASTER_ONLY_SEE, isModeratingOtherChannel, markBroadcasterOnly, NOT_AVAILABLE_TEXT } from "../page/broadcasterOnly";
import { pageState, type MemberRecord } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import { currentMemberFlags } from "./memberMarkers";
import {
  emptyCard,
  FILLER_CARD,
  MAX_CARDS_PER_GRID,
  memberId,
  moderatorCard,
  MODERATORS_EMPTY_TEXT,
  viewerCard,
  VIEWERS_EMPTY_TEXT,
} from "./rosterCards";

export const VIEWER_GRID_ID = "viewer-cards";
export const MODERATOR_GRID_ID = "moderator-cards";

type GridKind = "viewers" | "moderators";

function setText(id: string, text: string): void {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

// Read from the SETTINGS control as it stands, so a changed choice shows at the next render
// even before the display settings are saved.
function isStreamerHidden(): boolean {
  const control = document.getElementById("setting-hide-streamer") as HTMLSelectElement | null;
  return control?.value === "1";
}

// Twitch lists a channel's moderators to its broadcaster alone.
export const MODERATORS_NOT_AVAILABLE_TEXT = "Only the broadcaster can see this channel's moderators.";

// One listener per grid, added the first time it is drawn, serves every action button the grid
// will ever hold: redraws replace the cards, not the grid, and no per-button wiring is needed.
export function renderGrid(kind: GridKind, members: readonly MemberRecord[]): void {
  const grid = document.getElementById(kind === "viewers" ? VIEWER_GRID_ID : MODERATOR_GRID_ID);
  if (!grid) return;
  if (kind === "moderators" && isModeratingOtherChannel(pageState)) {
    grid.innerHTML = emptyCard(MODERATORS_NOT_AVAILABLE_TEXT);
    return;
  }
  if (members.length === 0) {
    grid.innerHTML = emptyCard(kind === "viewers" ? VIEWERS_EMPTY_TEXT : MODERATORS_EMPTY_TEXT);
    return;
  }
  const drawn = members.slice(0, MAX_CARDS_PER_GRID);
  let markup: string;
  if (kind === "viewers") {
    const flags = currentMemberFlags();
    markup = drawn.map((member) => viewerCard(member, flags)).join("");
  } else {
    markup = drawn.map(moderatorCard).join("");
  }
  if (grid.classList.contains("double-column") && drawn.length % 2 === 1) markup += FILLER_CARD;
  grid.innerHTML = markup;
}

function renderModerators(moderators: readonly MemberRecord[]): void {
  pageState.channelModerators = [...moderators];
  const hidden = isModeratingOtherChannel(pageState);
  const count = hidden ? NOT_AVAILABLE_TEXT : String(pageState.channelModerators.length);
  for (const id of ["stat-mods-count", "moderator-heading-count"]) {
    setText(id, count);
    markBroadcasterOnly(document.getElementById(id), hidden ? BROADCASTER_ONLY_SEE : null);
  }
  // The legend's sub and VIP markers cannot show up on a moderated channel's cards; the legend
  // says why.
  for (const id of ["legend-subscribed", "legend-vip"]) {
    markBroadcasterOnly(document.getElementById(id), hidden ? BROADCASTER_ONLY_SEE : null);
  }
  renderGrid("moderators", pageState.channelModerators);
}

export function renderRoster(
  chatters: readonly MemberRecord[] | null | undefined,
  moderators: readonly MemberRecord[] | null | undefined,
): void {
  pageState.lastChatters = [...(chatters ?? [])];
  const mods = moderators ?? [];

  if (pageState.lastChatters.length === 0) {
    pageState.shownViewers = [];
    setText("stat-chatters-count", "0");
    renderGrid("viewers", []);
    renderModerators(mods);
    return;
  }

  const channelId = workingChannel(pageState).id;
  const hideStreamer = isStreamerHidden();
  const moderatorIds = new Set(mods.map(memberId).filter((id) => id !== ""));
  const viewers = pageState.lastChatters.filter((chatter) => {
    const id = memberId(chatter);
    if (moderatorIds.has(id)) return false;
    return !(hideStreamer && channelId !== "" && id === channelId);
  });
  if (!hideStreamer && channelId !== "") {
    // Only the broadcaster moves; everyone else keeps the order Twitch answered with.
    const at = viewers.findIndex((viewer) => memberId(viewer) === channelId);
    if (at > 0) viewers.unshift(...viewers.splice(at, 1));
  }

  pageState.shownViewers = viewers;
  setText("stat-chatters-count", String(viewers.length));
  renderGrid("viewers", viewers);
  renderModerators(mods);
}
