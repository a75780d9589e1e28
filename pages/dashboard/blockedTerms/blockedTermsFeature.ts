// The MODERATION view's blocked terms: the working channel's list as Twitch keeps it, a form to
// add one and a REMOVE for each. The signed-in user acts: as the broadcaster on the own channel,
// as a moderator on a moderated one. A term added or removed elsewhere (Twitch's site, another
// moderator) is read again while the view is shown. Each step says what happened on the panel's
// own status line; a refusal shows Twitch's message.

import { errorMessage } from "../../shell/errorMessage";
import { onModerationAction } from "../../twitch/eventSubHandlers";
import {
  addBlockedTerm,
  BLOCKED_TERM_LENGTH,
  getBlockedTerms,
  MAX_BLOCKED_TERM,
  MIN_BLOCKED_TERM,
  removeBlockedTerm,
  type BlockedTerm,
} from "../../twitch/helixBlockedTerms";
import type { ModerationAction } from "../../twitch/moderationActions";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const BLOCKED_TERMS_VIEW_ID = "view-moderation";
export const BLOCKED_TERMS_NOT_CONNECTED = "Twitch is not connected. Connect your Twitch account in SETTINGS first.";
export const NO_BLOCKED_TERMS = "No blocked terms in this channel.";

export interface BlockedTermsOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
}

export interface BlockedTermsFeature {
  // Binds the panel's form once the markup is there, and follows term changes Twitch tells of.
  registerBlockedTerms(): void;
  // Reads the working channel's terms into the list (the MODERATION view opened).
  showBlockedTerms(): Promise<void>;
}

interface Acting {
  clientId: string;
  accessToken: string;
  channelId: string;
  moderatorId: string;
}

function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function say(text: string): void {
  const status = byId("blocked-terms-status");
  if (status) status.textContent = text;
}

function isViewShown(): boolean {
  return byId(BLOCKED_TERMS_VIEW_ID)?.classList.contains("active") === true;
}

// Alphabetical, ignoring letter case: the list is looked through to see whether a word is on it
// already, and Twitch itself matches terms without regard to case.
function alphabetical(terms: readonly BlockedTerm[]): BlockedTerm[] {
  return [...terms].sort((a, b) => a.text.localeCompare(b.text, undefined, { sensitivity: "base" }) || a.text.localeCompare(b.text));
}

export function createBlockedTerms(overrides: Partial<BlockedTermsOptions> = {}): BlockedTermsFeature {
  const options: BlockedTermsOptions = { loadCredentials: loadTwitchCredentials, ...overrides };
  // The channel whose terms the list shows, and those terms. A read that answers after a newer
  // read or a change made here is dropped, so the list never steps back.
  let shown: { channelId: string; terms: BlockedTerm[] } | null = null;
  let generation = 0;
  let registered = false;
  let adding = false;

  // Credentials are read fresh: a reconnect may have changed them since the page loaded.
  async function acting(): Promise<Acting | null> {
    const credentials = await options.loadCredentials();
    const channelId = workingChannel(pageState).id || credentials.broadcasterId;
    if (!credentials.clientId || !credentials.accessToken || !credentials.broadcasterId || !channelId) return null;
    return { clientId: credentials.clientId, accessToken: credentials.accessToken, channelId, moderatorId: credentials.broadcasterId };
  }

  function draw(channelId: string, terms: readonly BlockedTerm[]): void {
    generation += 1;
    shown = { channelId, terms: alphabetical(terms) };
    const list = byId("blocked-terms-list");
    if (!list) return;
    const items = shown.terms.map((term) => entry(channelId, term));
    if (items.length === 0) {
      const none = document.createElement("li");
      none.textContent = NO_BLOCKED_TERMS;
      items.push(none);
    }
    list.replaceChildren(...items);
  }

  function entry(channelId: string, term: BlockedTerm): HTMLLIElement {
    const item = document.createElement("li");
    const words = document.createElement("span");
    words.className = "entry-text";
    words.textContent = term.text;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "secondary";
    remove.textContent = "REMOVE";
    remove.setAttribute("aria-label", `Remove the blocked term ${term.text}`);
    remove.addEventListener("click", () => void removeTerm(channelId, term, remove));
    item.append(words, remove);
    return item;
  }

  async function showBlockedTerms(): Promise<void> {
    const mine = ++generation;
    const ids = await acting();
    if (mine !== generation) return;
    if (!ids) {
      shown = null;
      byId("blocked-terms-list")?.replaceChildren();
      say(BLOCKED_TERMS_NOT_CONNECTED);
      return;
    }
    try {
      const terms = await getBlockedTerms(ids.clientId, ids.accessToken, ids.channelId, ids.moderatorId);
      if (mine !== generation) return;
      // A new channel's list starts without the last channel's words on its status line.
      if (shown?.channelId !== ids.channelId) say("");
      draw(ids.channelId, terms);
    } catch (error) {
      console.error("[BlockedTerms] Reading the blocked terms failed:", error);
      if (mine === generation) say(`Twitch could not list the blocked terms: ${errorMessage(error)}`);
    }
  }

  async function addTerm(): Promise<void> {
    const input = byId<HTMLInputElement>("input-blocked-term");
    const submit = byId("blocked-term-form")?.querySelector<HTMLButtonElement>('button[type="submit"]') ?? null;
    if (!input || adding) return;
    const term = input.value.trim();
    const length = [...term].length;
    if (length < MIN_BLOCKED_TERM || length > MAX_BLOCKED_TERM) {
      say(BLOCKED_TERM_LENGTH);
      input.focus();
      return;
    }
    adding = true;
    if (submit) submit.disabled = true;
    say("");
    try {
      const ids = await acting();
      if (!ids) {
        say(BLOCKED_TERMS_NOT_CONNECTED);
        return;
      }
      const known = new Set(shown?.channelId === ids.channelId ? shown.terms.map((entry) => entry.id) : []);
      const added = await addBlockedTerm(ids.clientId, ids.accessToken, ids.channelId, term, ids.moderatorId);
      input.value = "";
      // Twitch answers a term already on the list (in any letter case) with the stored one.
      const already = added !== null && (added.text !== term || known.has(added.id));
      const text = added?.text ?? term;
      if (added && shown?.channelId === ids.channelId) {
        draw(ids.channelId, [...shown.terms.filter((entry) => entry.id !== added.id), added]);
      } else {
        // Nothing of this channel drawn yet, or no term in Twitch's answer: read the list as it stands.
        await showBlockedTerms();
      }
      say(already ? `“${text}” is already blocked in chat.` : `“${text}” is now blocked in chat.`);
    } catch (error) {
      console.error("[BlockedTerms] Adding a blocked term failed:", error);
      say(`Twitch could not add the term: ${errorMessage(error)}`);
    } finally {
      adding = false;
      if (submit) submit.disabled = false;
      input.focus();
    }
  }

  async function removeTerm(channelId: string, term: BlockedTerm, control: HTMLButtonElement): Promise<void> {
    control.disabled = true;
    say("");
    try {
      const ids = await acting();
      if (!ids) {
        say(BLOCKED_TERMS_NOT_CONNECTED);
        return;
      }
      await removeBlockedTerm(ids.clientId, ids.accessToken, channelId, term.id, ids.moderatorId);
      say(`“${term.text}” is no longer blocked.`);
      // A list of another channel drawn meanwhile keeps its own entries.
      if (shown?.channelId === channelId) {
        const left = shown.terms.filter((entry) => entry.id !== term.id);
        draw(channelId, left);
      }
      // The pressed button is gone with its entry: the next term can be typed straight away.
      byId("input-blocked-term")?.focus();
    } catch (error) {
      console.error("[BlockedTerms] Removing a blocked term failed:", error);
      say(`Twitch could not remove the term: ${errorMessage(error)}`);
    } finally {
      control.disabled = false;
    }
  }

  function followChange(action: ModerationAction): void {
    if (action.kind !== "add_blocked_term" && action.kind !== "remove_blocked_term") return;
    if (action.broadcasterId !== workingChannel(pageState).id || !isViewShown()) return;
    void showBlockedTerms();
  }

  function registerBlockedTerms(): void {
    if (registered) return;
    registered = true;
    byId("blocked-term-form")?.addEventListener("submit", (event) => {
      event.preventDefault();
      void addTerm();
    });
    onModerationAction(followChange);
  }

  return { registerBlockedTerms, showBlockedTerms };
}
