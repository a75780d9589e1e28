// The action buttons on the roster cards: ban, make or unmake a moderator, make or unmake a
// VIP, always for the working channel. The outcome goes to the status line; role changes are
// also announced in the chat dock, and the roster is read again so the cards show the change.

import { addModerator, addVip, banUser, removeModerator, removeVip } from "../../twitch/helixApi";
import { MAX_MODERATION_TEXT } from "../../twitch/helixBans";
import { BROADCASTER_ONLY_CHANGE, isModeratingOtherChannel } from "../page/broadcasterOnly";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";
import type { RosterHandOver } from "./handOver";
import { refreshDashboard } from "./refreshDashboard";
import { MODERATOR_GRID_ID, VIEWER_GRID_ID } from "./renderRoster";
import type { MemberAction } from "./rosterCards";
import { CREDENTIALS_NOT_READY, DEFAULT_FLASH_MS, flashStatus } from "../page/statusLine";
import { errorMessage } from "../../shell/errorMessage";
import { askForAnswers, showNotice } from "../../ui/dialogs";

// `reason` is what the moderator typed for a ban; the role changes take none.
type HelixMemberOperation = (
  clientId: string,
  accessToken: string,
  channelId: string,
  userId: string,
  reason: string | null,
) => Promise<unknown>;

interface ActionRecipe {
  busyLabel: string;
  operation: HelixMemberOperation;
  statusMessage: (name: string) => string;
  // None for a ban: bans reach the dock through Twitch's own ban notification.
  dockNotice: ((broadcaster: string, name: string) => string) | null;
}

const ACTIONS: Record<MemberAction, ActionRecipe> = {
  ban: {
    busyLabel: "Banning...",
    // Without a typed reason the operation fills in its default; the ban is permanent. It is made
    // as the token's own user, which on a moderated channel is not the channel.
    operation: (clientId, accessToken, channelId, userId, reason) =>
      banUser(clientId, accessToken, channelId, userId, reason, pageState.credentials.broadcasterId),
    statusMessage: (name) => `${name} has been banned.`,
    dockNotice: null,
  },
  "add-mod": {
    busyLabel: "Adding...",
    operation: addModerator,
    statusMessage: (name) => `${name} is now a moderator.`,
    dockNotice: (broadcaster, name) => `${broadcaster} has added moderation status to ${name}.`,
  },
  "remove-mod": {
    busyLabel: "Removing...",
    operation: removeModerator,
    statusMessage: (name) => `${name} is no longer a moderator.`,
    dockNotice: (broadcaster, name) => `${broadcaster} has removed moderation status from ${name}.`,
  },
  "add-vip": {
    busyLabel: "Adding...",
    operation: addVip,
    statusMessage: (name) => `${name} is now a VIP.`,
    dockNotice: (broadcaster, name) => `${broadcaster} has added VIP status to ${name}.`,
  },
  "remove-vip": {
    busyLabel: "Removing...",
    operation: removeVip,
    statusMessage: (name) => `${name} is no longer a VIP.`,
    dockNotice: (broadcaster, name) => `${broadcaster} has removed VIP status from ${name}.`,
  },
};

export { CREDENTIALS_NOT_READY };

function isMemberAction(key: string): key is MemberAction {
  return Object.hasOwn(ACTIONS, key);
}

// The ban question names the channel whenever it is not the user's own, so a moderator knows
// whose chat the ban is for.
export function banQuestion(name: string): string {
  if (!isModeratingOtherChannel(pageState)) return `Ban ${name} from your channel?`;
  const channel = workingChannel(pageState);
  const listed = pageState.moderatedChannels.find((entry) => entry.broadcasterId === channel.id);
  const channelName = listed?.displayName || listed?.broadcasterName || channel.name;
  return channelName ? `Ban ${name} from ${channelName}'s channel?` : `Ban ${name} from this channel?`;
}

function failureText(error: unknown): string {
  const message = error === null || error === undefined ? "" : errorMessage(error);
  return message !== "" ? message : "Unknown error";
}

// The button stays disabled while the action and the refresh after it run, so one card's
// button cannot fire twice.
export async function runMemberAction(button: HTMLButtonElement, handOver: RosterHandOver): Promise<void> {
  const key = button.dataset.memberAction ?? "";
  if (!isMemberAction(key)) return;
  const recipe = ACTIONS[key];
  const userId = button.dataset.userId ?? "";
  const name = button.dataset.userName || "Selected user";
  const { clientId, accessToken } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!userId || !clientId || !accessToken || !channelId) {
    void showNotice(CREDENTIALS_NOT_READY);
    return;
  }
  // Role changes are the broadcaster's alone; their buttons are drawn disabled on a moderated
  // channel, and one drawn before a switch still sends nothing.
  if (key !== "ban" && isModeratingOtherChannel(pageState)) {
    flashStatus(BROADCASTER_ONLY_CHANGE, DEFAULT_FLASH_MS);
    return;
  }
  let reason: string | null = null;
  if (key === "ban") {
    // The reason is offered, never required; the focus stays on Cancel, so a stray Enter bans no one.
    const answers = await askForAnswers(banQuestion(name), {
      confirmLabel: "Ban",
      fields: [{ kind: "text", name: "reason", label: "Reason (optional)", maxLength: MAX_MODERATION_TEXT }],
      focusFirstField: false,
    });
    if (!answers) return;
    reason = answers.reason?.trim() || null;
  }

  const label = button.textContent ?? "";
  button.disabled = true;
  button.textContent = recipe.busyLabel;
  try {
    try {
      await recipe.operation(clientId, accessToken, channelId, userId, reason);
    } catch (error) {
      console.error("[MemberAction] Failed:", error);
      flashStatus(`Action failed: ${failureText(error)}`);
      return;
    }
    flashStatus(recipe.statusMessage(name), DEFAULT_FLASH_MS);
    // Notices name the user's own channel even while moderating someone else's.
    if (recipe.dockNotice && handOver.postDockNotice) {
      try {
        handOver.postDockNotice(recipe.dockNotice(pageState.credentials.broadcasterName || "Streamer", name));
      } catch (error) {
        console.error("[MemberAction] Dock notice failed:", error);
      }
    }
    await refreshDashboard(handOver);
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}

// The action buttons are drawn afresh with every render, so each grid listens once for them.
export function bindMemberActions(handOver: RosterHandOver): void {
  for (const id of [VIEWER_GRID_ID, MODERATOR_GRID_ID]) {
    const grid = document.getElementById(id);
    grid?.addEventListener("click", (event) => {
      const name = (event.target as Element | null)?.closest?.("button[data-user-card]");
      if (name instanceof HTMLButtonElement && grid.contains(name)) {
        void handOver.openUserCard?.({ userId: name.dataset.userCard ?? "", userName: name.dataset.userName ?? "" });
        return;
      }
      const button = (event.target as Element | null)?.closest?.("button[data-member-action]");
      if (!(button instanceof HTMLButtonElement) || !grid.contains(button) || button.disabled) return;
      runMemberAction(button, handOver).catch((error) => console.error("[MemberAction] Failed:", error));
    });
  }
}
