// What Twitch answers or allows only to a channel's own broadcaster: its moderator and VIP
// lists, its subscribers, role changes and the channel information change. While the user
// moderates someone else's channel these are shown as not available, with the reason, and
// nothing is asked of Twitch for them.

import type { DashboardState } from "./pageState";
import { workingChannel } from "./workingChannel";

export const BROADCASTER_ONLY_SEE = "Only the broadcaster can see this";
export const BROADCASTER_ONLY_CHANGE = "Only the broadcaster can change this";
// Shown in place of a number the user may not read.
export const NOT_AVAILABLE_TEXT = "N/A";

// The working channel is another broadcaster's: the token is the user's own, so Twitch treats
// the user there as a moderator.
export function isModeratingOtherChannel(state: DashboardState): boolean {
  const own = state.credentials.broadcasterId;
  const working = workingChannel(state).id;
  return own !== "" && working !== "" && working !== own;
}

// Gives an element the reason it is not available (tooltip and accessible description), or
// takes it away again with null.
export function markBroadcasterOnly(element: HTMLElement | null, reason: string | null): void {
  if (!element) return;
  element.classList.toggle("broadcaster-only", reason !== null);
  if (reason === null) {
    element.removeAttribute("title");
    element.removeAttribute("aria-description");
    return;
  }
  element.title = reason;
  element.setAttribute("aria-description", reason);
}
