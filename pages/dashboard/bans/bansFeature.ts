// The MODERATION view's two ban lists for the working channel: the unban requests waiting for an
// answer (approve or deny, with an optional reply the viewer reads) and everyone banned or timed
// out (with an UNBAN each). Both are read from Twitch when the view opens and again when Twitch
// tells of a change while it is shown; each says what happened on its own status line.

import { errorMessage } from "../../shell/errorMessage";
import {
  getBannedUsers,
  getUnbanRequests,
  MAX_MODERATION_TEXT,
  resolveUnbanRequest,
  unbanUser,
  type BannedUser,
  type UnbanRequest,
  type UnbanResolution,
} from "../../twitch/helixBans";
import { onModerationAction, onUnbanRequest } from "../../twitch/eventSubHandlers";
import type { ModerationAction } from "../../twitch/moderationActions";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { askForAnswers } from "../../ui/dialogs";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const MODERATION_VIEW_ID = "view-moderation";
export const BANS_NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS first.";

export interface BansOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
  ask: typeof askForAnswers;
}

export interface BansFeature {
  // Follows what Twitch tells of unban requests and bans, once, before start-up.
  registerBans(): void;
  // Reads both lists of the working channel (the MODERATION view opened).
  showBans(): Promise<void>;
}

interface Acting {
  clientId: string;
  accessToken: string;
  channelId: string;
  moderatorId: string;
}

function byId(id: string): HTMLElement | null {
  return document.getElementById(id);
}

function say(statusId: string, text: string): void {
  const status = byId(statusId);
  if (status) status.textContent = text;
}

function shortTime(iso: string | null): string {
  const at = iso ? new Date(iso) : null;
  return at && !Number.isNaN(at.getTime()) ? at.toLocaleString([], { dateStyle: "short", timeStyle: "short" }) : "";
}

function entry(text: string, detail: string, ...buttons: HTMLButtonElement[]): HTMLLIElement {
  const item = document.createElement("li");
  const words = document.createElement("span");
  words.className = "entry-text";
  words.textContent = text;
  if (detail) {
    const small = document.createElement("span");
    small.className = "entry-detail";
    small.textContent = ` ${detail}`;
    words.append(small);
  }
  item.append(words, ...buttons);
  return item;
}

function button(text: string, label: string, secondary: boolean): HTMLButtonElement {
  const element = document.createElement("button");
  element.type = "button";
  element.textContent = text;
  element.setAttribute("aria-label", label);
  if (secondary) element.className = "secondary";
  return element;
}

function emptyLine(text: string): HTMLLIElement {
  const item = document.createElement("li");
  item.textContent = text;
  return item;
}

export function describeBan(ban: BannedUser): string {
  const by = ban.moderatorName ? ` by ${ban.moderatorName}` : "";
  const what = ban.expiresAt
    ? `Timed out${by} until ${shortTime(ban.expiresAt)}.`
    : `Banned${by}${ban.createdAt ? ` on ${shortTime(ban.createdAt)}` : ""}.`;
  return ban.reason ? `${what} Reason: ${ban.reason}` : what;
}

export function createBans(overrides: Partial<BansOptions> = {}): BansFeature {
  const options: BansOptions = { loadCredentials: loadTwitchCredentials, ask: askForAnswers, ...overrides };
  // Counts the reads, so an answer for an earlier read (or channel) never overwrites a later one.
  let requestsRead = 0;
  let bansRead = 0;

  async function acting(statusId: string): Promise<Acting | null> {
    const credentials = await options.loadCredentials();
    const channelId = workingChannel(pageState).id;
    if (!credentials.clientId || !credentials.accessToken || !credentials.broadcasterId || !channelId) {
      say(statusId, BANS_NOT_CONNECTED);
      return null;
    }
    return { clientId: credentials.clientId, accessToken: credentials.accessToken, channelId, moderatorId: credentials.broadcasterId };
  }

  async function answerRequest(request: UnbanRequest, resolution: UnbanResolution, control: HTMLButtonElement): Promise<void> {
    const name = request.userName || request.userLogin || "this viewer";
    const approve = resolution === "approved";
    const answers = await options.ask(
      approve
        ? `${name} will be unbanned and can chat again. They see your reply, if you write one.`
        : `${name} stays banned. They see your reply, if you write one.`,
      {
        title: `${approve ? "Approve" : "Deny"} the unban request of ${name}`,
        confirmLabel: approve ? "Approve" : "Deny",
        fields: [{ kind: "text", name: "reply", label: "Reply (optional)", maxLength: MAX_MODERATION_TEXT }],
      },
    );
    if (!answers) return;
    const ids = await acting("unban-requests-status");
    if (!ids) return;
    control.disabled = true;
    try {
      await resolveUnbanRequest(
        ids.clientId,
        ids.accessToken,
        ids.channelId,
        request.id,
        resolution,
        answers.reply?.trim() || null,
        ids.moderatorId,
      );
    } catch (error) {
      console.error("[UnbanRequests] Answering a request failed:", error);
      say("unban-requests-status", `Twitch could not answer the request: ${errorMessage(error)}`);
      control.disabled = false;
      return;
    }
    say("unban-requests-status", approve ? `${name}'s unban request approved: they can chat again.` : `${name}'s unban request denied.`);
    await Promise.all([showRequests(), approve ? showBanned() : Promise.resolve()]);
  }

  async function showRequests(): Promise<void> {
    const read = ++requestsRead;
    const ids = await acting("unban-requests-status");
    if (!ids) return;
    let requests: UnbanRequest[];
    try {
      requests = await getUnbanRequests(ids.clientId, ids.accessToken, ids.channelId, "pending", ids.moderatorId);
    } catch (error) {
      if (read === requestsRead) say("unban-requests-status", `Twitch could not list the unban requests: ${errorMessage(error)}`);
      return;
    }
    if (read !== requestsRead) return;
    const items = requests.map((request) => {
      const name = request.userName || request.userLogin;
      const approve = button("APPROVE", `Approve the unban request of ${name}`, false);
      const deny = button("DENY", `Deny the unban request of ${name}`, true);
      approve.addEventListener("click", () => void answerRequest(request, "approved", approve));
      deny.addEventListener("click", () => void answerRequest(request, "denied", deny));
      const asked = shortTime(request.createdAt);
      return entry(`${name}: “${request.text}”`, asked ? `asked ${asked}` : "", approve, deny);
    });
    byId("unban-requests-list")?.replaceChildren(...(items.length > 0 ? items : [emptyLine("No unban requests waiting.")]));
  }

  async function unban(ban: BannedUser, control: HTMLButtonElement): Promise<void> {
    const name = ban.userName || ban.userLogin || "this viewer";
    const ids = await acting("banned-users-status");
    if (!ids) return;
    control.disabled = true;
    try {
      await unbanUser(ids.clientId, ids.accessToken, ids.channelId, ban.userId, ids.moderatorId);
    } catch (error) {
      console.error("[Bans] Unban failed:", error);
      say("banned-users-status", `Unban failed: ${errorMessage(error)}`);
      control.disabled = false;
      return;
    }
    say("banned-users-status", `${name} has been unbanned.`);
    await showBanned();
  }

  async function showBanned(): Promise<void> {
    const read = ++bansRead;
    const ids = await acting("banned-users-status");
    if (!ids) return;
    let bans: BannedUser[];
    try {
      bans = await getBannedUsers(ids.clientId, ids.accessToken, ids.channelId);
    } catch (error) {
      if (read === bansRead) say("banned-users-status", `Twitch could not list the bans: ${errorMessage(error)}`);
      return;
    }
    if (read !== bansRead) return;
    const items = bans.map((ban) => {
      const name = ban.userName || ban.userLogin;
      const lift = button("UNBAN", `Unban ${name}`, true);
      lift.addEventListener("click", () => void unban(ban, lift));
      return entry(name, describeBan(ban), lift);
    });
    byId("banned-users-list")?.replaceChildren(...(items.length > 0 ? items : [emptyLine("Nobody is banned or timed out.")]));
  }

  const isShown = () => byId(MODERATION_VIEW_ID)?.classList.contains("active") === true;
  const isWorkingChannel = (broadcasterId: unknown) => broadcasterId === workingChannel(pageState).id;

  function followRequests(event: Record<string, unknown>): Promise<void> | undefined {
    return isShown() && isWorkingChannel(event.broadcaster_user_id) ? showRequests() : undefined;
  }

  function followBans(action: ModerationAction): Promise<void> | undefined {
    const changesBans = action.kind === "ban" || action.kind === "timeout" || action.kind === "unban" || action.kind === "untimeout";
    return changesBans && isShown() && isWorkingChannel(action.broadcasterId) ? showBanned() : undefined;
  }

  return {
    registerBans: () => {
      onUnbanRequest(followRequests);
      onModerationAction(followBans);
    },
    showBans: async () => {
      say("unban-requests-status", "");
      say("banned-users-status", "");
      await Promise.all([showRequests(), showBanned()]);
    },
  };
}
