// The MODERATION view's blocked terms on the real dashboard markup: the list, ADD and REMOVE reach
// the fake Twitch over real HTTP as the signed-in user, and a change Twitch tells of over the real
// EventSub WebSocket is read again while the view is shown.

import { afterEach, describe, expect, test } from "vitest";
import {
  BLOCKED_TERMS_NOT_CONNECTED,
  createBlockedTerms,
  NO_BLOCKED_TERMS,
  type BlockedTermsFeature,
} from "../../pages/dashboard/blockedTerms/blockedTermsFeature";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { showView } from "../../pages/dashboard/page/views";
import { BLOCKED_TERM_LENGTH } from "../../pages/twitch/helixBlockedTerms";
import { emptyTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

const MODERATED = "3001";

let fixture: DockFixture | undefined;
let terms: BlockedTermsFeature;

afterEach(async () => {
  await fixture?.close();
  fixture = undefined;
  resetPageState();
});

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const status = () => byId("blocked-terms-status").textContent;
const listed = () =>
  [...byId("blocked-terms-list").children].map((item) => item.querySelector(".entry-text")?.textContent ?? item.textContent);
const removeButton = (text: string) =>
  byId("blocked-terms-list").querySelector<HTMLButtonElement>(`button[aria-label="Remove the blocked term ${text}"]`);
const input = () => byId<HTMLInputElement>("input-blocked-term");
const addButton = () => byId("blocked-term-form").querySelector<HTMLButtonElement>('button[type="submit"]')!;
const queryOf = (method: string) =>
  fixture!.twitch.requests(method, "/moderation/blocked_terms").map((request) => Object.fromEntries(request.query));

function typeAndAdd(text: string): void {
  input().value = text;
  addButton().click();
}

// The dashboard on the own channel, or on a channel the user moderates, with the channel's terms
// already on Twitch and the MODERATION view open.
async function startTerms({ moderated = false, stored = [] as string[], signedIn = true } = {}): Promise<{
  fixture: DockFixture;
  channel: string;
}> {
  const channel = moderated ? MODERATED : CHANNEL;
  fixture = await startDockFixture({}, (twitch) => {
    if (moderated) twitch.world.moderators[MODERATED] = [CHANNEL, "2001"];
    twitch.world.blockedTerms[channel] = stored.map((text, index) => ({
      id: `term-${index + 1}`,
      broadcaster_id: channel,
      moderator_id: channel,
      text,
      created_at: "2026-12-01T10:00:00Z",
      updated_at: "2026-12-01T10:00:00Z",
      expires_at: null,
    }));
  });
  const credentials = signedIn ? { ...fixture.credentials } : emptyTwitchCredentials();
  pageState.credentials = { ...credentials };
  if (moderated)
    pageState.appMode = { ...pageState.appMode, mode: "moderator", targetBroadcasterId: MODERATED, targetChannelName: "raidbuddy" };
  terms = createBlockedTerms({ loadCredentials: async () => ({ ...credentials }) });
  terms.registerBlockedTerms();
  showView("moderation");
  await terms.showBlockedTerms();
  return { fixture, channel };
}

describe("the blocked terms panel", () => {
  test("lists the terms alphabetically with a REMOVE naming each; removing them all leaves the empty line", async () => {
    await startTerms({ stored: ["zebra", "Apple", "banana"] });
    expect(listed()).toEqual(["Apple", "banana", "zebra"]);
    expect(queryOf("GET")[0]).toMatchObject({ broadcaster_id: CHANNEL, moderator_id: CHANNEL });

    fixture!.twitch.failNext({
      method: "DELETE",
      path: "/helix/moderation/blocked_terms",
      status: 403,
      message: "The user in moderator_id is not one of the broadcaster's moderators",
    });
    removeButton("banana")!.click();
    await until(() => status().startsWith("Twitch could not remove"), "the refusal");
    expect(status()).toBe("Twitch could not remove the term: The user in moderator_id is not one of the broadcaster's moderators");
    expect(listed()).toEqual(["Apple", "banana", "zebra"]);
    expect(removeButton("banana")!.disabled).toBe(false);

    removeButton("banana")!.click();
    await until(() => status() === "“banana” is no longer blocked.", "the removal");
    expect(queryOf("DELETE").at(-1)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL, id: "term-3" });
    expect(listed()).toEqual(["Apple", "zebra"]);
    expect(document.activeElement).toBe(input());

    for (const text of ["Apple", "zebra"]) {
      removeButton(text)!.click();
      await until(() => status() === `“${text}” is no longer blocked.`, `the removal of ${text}`);
    }
    expect(fixture!.twitch.world.blockedTerms[CHANNEL]).toEqual([]);
    expect(listed()).toEqual([NO_BLOCKED_TERMS]);
    expect(byId("blocked-terms-list").querySelector("button")).toBeNull();
  });

  test.each([
    {
      what: "a new term, spaces around it dropped",
      stored: ["zebra"],
      typed: "  spamword ",
      said: "“spamword” is now blocked in chat.",
      shown: ["spamword", "zebra"],
      sent: { text: "spamword" },
      kept: "",
    },
    {
      what: "a term one character long, refused before any request",
      stored: ["zebra"],
      typed: " x ",
      said: BLOCKED_TERM_LENGTH,
      shown: ["zebra"],
      sent: null,
      kept: " x ",
    },
    {
      what: "a term already blocked in another letter case",
      stored: ["SpamWord"],
      typed: "spamword",
      said: "“SpamWord” is already blocked in chat.",
      shown: ["SpamWord"],
      sent: { text: "spamword" },
      kept: "",
    },
    {
      what: "a term Twitch refuses, with Twitch's message",
      stored: ["zebra"],
      typed: "spamword",
      refusal: "The term contains characters that are not allowed",
      said: "Twitch could not add the term: The term contains characters that are not allowed",
      shown: ["zebra"],
      sent: { text: "spamword" },
      kept: "spamword",
    },
  ])("ADD: $what", async ({ stored, typed, refusal, said, shown, sent, kept }) => {
    await startTerms({ stored });
    if (refusal) fixture!.twitch.failNext({ method: "POST", path: "/helix/moderation/blocked_terms", status: 400, message: refusal });
    typeAndAdd(typed);
    if (sent) expect(addButton().disabled).toBe(true);
    await until(() => status() === said, said);
    expect(addButton().disabled).toBe(false);
    expect(listed()).toEqual(shown);
    expect(input().value).toBe(kept);
    expect(document.activeElement).toBe(input());
    const posts = fixture!.twitch.requests("POST", "/moderation/blocked_terms");
    expect(posts.map((request) => request.body)).toEqual(sent ? [sent] : []);
    expect(fixture!.twitch.world.blockedTerms[CHANNEL]!.map((term) => term.text).sort()).toEqual([...shown].sort());
  });

  test("on a moderated channel it acts as the moderator and reads again what another moderator changes while the view is shown", async () => {
    const { channel } = await startTerms({ moderated: true, stored: ["lurkbait"] });
    await fixture!.dock.showChannelChat(channel);
    await fixture!.connect(channel, 9);
    typeAndAdd("spamword");
    await until(() => status() === "“spamword” is now blocked in chat.", "the addition");
    for (const query of [...queryOf("GET"), ...queryOf("POST")]) {
      expect(query).toMatchObject({ broadcaster_id: MODERATED, moderator_id: CHANNEL });
    }
    expect(fixture!.twitch.world.blockedTerms[MODERATED]!.find((term) => term.text === "spamword")?.moderator_id).toBe(CHANNEL);
    await until(() => queryOf("GET").length >= 2, "the read after Twitch told of our own addition");

    // ModMaria adds a term on Twitch's own site: the app hears of it only through EventSub.
    const added = { ...fixture!.twitch.world.blockedTerms[MODERATED]![0]!, id: "term-maria", text: "crypto", moderator_id: "2001" };
    fixture!.twitch.world.blockedTerms[MODERATED]!.push(added);
    const moderate = (action: string, broadcasterId = MODERATED) =>
      fixture!.twitch.events.moderate({
        broadcasterId,
        moderatorId: "2001",
        action,
        details: { action: action.startsWith("add") ? "add" : "remove", list: "blocked", terms: ["crypto"], from_automod: false },
      });
    await fixture!.push("channel.moderate", moderate("add_blocked_term"));
    await until(() => listed().includes("crypto"), "the term added elsewhere");
    expect(listed()).toEqual(["crypto", "lurkbait", "spamword"]);

    // Hidden, the view reads nothing; other actions never make it read.
    const reads = queryOf("GET").length;
    await fixture!.push("channel.moderate", moderate("slowoff"));
    showView("main");
    fixture!.twitch.world.blockedTerms[MODERATED]!.splice(0, 1);
    await fixture!.push("channel.moderate", moderate("remove_blocked_term"));
    expect(queryOf("GET")).toHaveLength(reads);
    expect(listed()).toEqual(["crypto", "lurkbait", "spamword"]);

    showView("moderation");
    await fixture!.push("channel.moderate", moderate("remove_blocked_term"));
    await until(() => !listed().includes("lurkbait"), "the term removed elsewhere");
    expect(listed()).toEqual(["crypto", "spamword"]);
  });

  test("without a Twitch connection it says so and sends nothing", async () => {
    await startTerms({ signedIn: false, stored: ["zebra"] });
    expect(status()).toBe(BLOCKED_TERMS_NOT_CONNECTED);
    expect(byId("blocked-terms-list").children).toHaveLength(0);
    byId("blocked-terms-status").textContent = "";
    typeAndAdd("spamword");
    await until(() => status() === BLOCKED_TERMS_NOT_CONNECTED, "the refusal");
    expect(addButton().disabled).toBe(false);
    expect(input().value).toBe("spamword");
    expect(fixture!.twitch.requests("GET", "/moderation/blocked_terms")).toHaveLength(0);
    expect(fixture!.twitch.requests("POST", "/moderation/blocked_terms")).toHaveLength(0);
  });
});
