// The action buttons on the roster cards: ban, make or unmake a moderator, make or unmake a
// VIP, always for the working channel. The outcome goes to the status line; role changes are
// also announced in the chat dock, and the roster is read again so the cards show the change.

import { addModerator, addVip, banUser, removeModerator, removeVip } from "../twitch/helixApi";
import { laterParts } from "./laterParts";
import { pageState } from "./pageState";
import type { MemberAction } from "./rosterCards";
import { DEFAULT_FLASH_MS, flashStatus } from "./statusLine";
import { errorMessage } from "../shell/errorMessage";

type HelixMemberOperation = (clientId: string, accessToken: string, channelId: string, userId: string) => Promise<unknown>;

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
    // No reason from the card: the operation fills in its default and the ban is permanent.
    operation: (clientId, accessToken, channelId, userId) => banUser(clientId, accessToken, channelId, userId),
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

export const CREDENTIALS_NOT_READY = "Twitch credentials are not ready yet.";

function isMemberAction(key: string): key is MemberAction {
  return Object.hasOwn(ACTIONS, key);
}

function failureText(error: unknown): string {
  const message = error === null || error === undefined ? "" : errorMessage(error);
  return message !== "" ? message : "Unknown error";
}

// The button stays disabled while the action and the refresh after it run, so one card's
// button cannot fire twice.
export async function runMemberAction(button: HTMLButtonElement): Promise<void> {
  const key = button.dataset.memberAction ?? "";
  if (!isMemberAction(key)) return;
  const recipe = ACTIONS[key];
  const userId = button.dataset.userId ?? "";
  const name = button.dataset.userName || "Selected user";
  const { clientId, accessToken } = pageState.credentials;
  const channelId = laterParts.getWorkingChannel(pageState).id ?? "";
  if (!userId || !clientId || !accessToken || !channelId) {
    window.alert(CREDENTIALS_NOT_READY);
    return;
  }
  if (key === "ban" && !window.confirm(`Ban ${name} from your channel?`)) return;

  const label = button.textContent ?? "";
  button.disabled = true;
  button.textContent = recipe.busyLabel;
  try {
    try {
      await recipe.operation(clientId, accessToken, channelId, userId);
    } catch (error) {
      console.error("[MemberAction] Failed:", error);
      flashStatus(`Action failed: ${failureText(error)}`);
      return;
    }
    flashStatus(recipe.statusMessage(name), DEFAULT_FLASH_MS);
    // Notices name the user's own channel even while moderating someone else's.
    if (recipe.dockNotice) {
      try {
        laterParts.postDockNotice(recipe.dockNotice(pageState.credentials.broadcasterName || "Streamer", name));
      } catch (error) {
        console.error("[MemberAction] Dock notice failed:", error);
      }
    }
    await laterParts.refreshDashboard();
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}
