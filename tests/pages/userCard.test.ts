// The user card on the real dashboard markup: opened from a chat row's name, it reads who the
// chatter is from the fake Twitch over real HTTP, what they wrote and what was done to them from
// the real SQLite file, and its actions reach Helix with Twitch's bodies and say what happened.

import { afterEach, describe, expect, test, vi } from "vitest";
import { createUserCard, WARN_NEEDS_REASON, type UserCardFeature } from "../../pages/dashboard/userCard/userCardFeature";
import { describeSince } from "../../pages/dashboard/userCard/userCardFacts";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { recordModerationAction } from "../../pages/store/moderationLogStore";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

let fixture: DockFixture | undefined;
let card: UserCardFeature;
let confirm: ReturnType<typeof vi.fn>;

afterEach(async () => {
  await fixture?.close();
  fixture = undefined;
  resetPageState();
});

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const facts = () =>
  Object.fromEntries([...byId("user-card-facts").querySelectorAll("dd")].map((detail) => [detail.dataset.fact, detail.textContent]));
const status = () => byId("user-card-status").textContent;
const listed = (id: string) => [...byId(id).querySelectorAll("li")].map((item) => item.textContent);
const cardButton = (label: string) => byId("user-card-modal").querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;

// A dock on the user's own channel (or a moderated one) whose names open the card, with two
// messages of Newbie_Nick in the chat.
async function startCard(moderated = false): Promise<DockFixture> {
  let opening: Promise<void> = Promise.resolve();
  fixture = await startDockFixture(
    { openUserCard: (target) => (opening = card.openUserCard(target)) },
    moderated
      ? (twitch) => {
          twitch.world.moderators["3001"] = ["1000"];
        }
      : undefined,
  );
  pageState.credentials = { ...fixture.credentials };
  const channel = moderated ? "3001" : CHANNEL;
  if (moderated) pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
  confirm = vi.fn(async () => true);
  card = createUserCard({ loadCredentials: async () => ({ ...fixture!.credentials }), confirm });
  card.registerUserCard();
  await fixture.dock.showChannelChat(channel);
  await fixture.connect(channel, moderated ? 9 : 11);
  const messages: Array<[messageId: string, text: string]> = [
    ["nick-1", "hello all"],
    ["nick-2", "buy followers at spam.example"],
  ];
  for (const [messageId, text] of messages) {
    await fixture.push(
      "channel.chat.message",
      fixture.twitch.events.chatMessage({ broadcasterId: channel, chatterId: "2004", text, messageId }),
    );
  }
  // What this app saw done to them before.
  await recordModerationAction({
    broadcaster_id: channel,
    action: "warn",
    moderator_name: "ModMaria",
    user_id: "2004",
    user_name: "Newbie_Nick",
    duration: null,
    detail: "no links",
  });
  const name = fixture
    .list()
    .querySelector<HTMLButtonElement>('.mirvak-chat-message[data-message-id="nick-2"] button.mirvak-chat-message-author')!;
  expect(name.getAttribute("aria-label")).toBe("Open the user card of Newbie_Nick");
  name.click();
  await opening;
  return fixture;
}

describe("the user card", () => {
  test("a click on a name shows who they are, what they wrote here and what was done to them", async () => {
    await startCard();
    expect(byId("user-card-modal").classList.contains("hidden")).toBe(false);
    expect(byId("user-card-name").textContent).toBe("Newbie_Nick");
    expect(facts()).toEqual({
      roles: "Viewer",
      account: describeSince("2026-12-01T00:00:00Z"),
      follow: "Not following.",
      ban: "Not banned.",
    });
    expect(describeSince("2026-12-01T00:00:00Z", Date.parse("2026-12-18T10:00:00Z"))).toBe("2026-12-01, 17 days ago");
    expect(describeSince("2021-01-15T08:30:00Z", Date.parse("2026-12-18T10:00:00Z"))).toBe("2021-01-15, 5 years ago");
    // Newest first, each with its own delete button naming the message.
    expect(listed("user-card-messages").map((text) => text?.replace(/^.*?(hello|buy)/, "$1"))).toEqual([
      "buy followers at spam.exampleDELETE",
      "hello allDELETE",
    ]);
    expect(cardButton("Delete Newbie_Nick's message: buy followers at spam.example")).toBeTruthy();
    expect(listed("user-card-history").map((text) => text?.replace(/^.*?ModMaria/, "ModMaria"))).toEqual([
      "ModMaria has warned Newbie_Nick. Reason: no links",
    ]);
    // Every action names whom it is for.
    for (const label of [
      "Timeout Newbie_Nick for 10 minutes",
      "Ban Newbie_Nick",
      "Unban Newbie_Nick: lift a ban or a timeout",
      "Warn Newbie_Nick",
      "Add mod status to Newbie_Nick",
      "Add VIP status to Newbie_Nick",
    ]) {
      expect(cardButton(label), label).toBeTruthy();
    }
  });

  test.each([
    {
      what: "a timeout preset with the typed reason",
      reason: "calm down",
      press: "Timeout Newbie_Nick for 10 minutes",
      said: "Newbie_Nick timed out for 10 minutes.",
      request: ["POST", "/moderation/bans", { data: { user_id: "2004", duration: 600, reason: "calm down" } }],
      ban: /^Timed out until .+\. Reason: calm down$/,
    },
    {
      what: "a ban, once confirmed",
      reason: "",
      press: "Ban Newbie_Nick",
      said: "Newbie_Nick has been banned.",
      request: ["POST", "/moderation/bans", { data: { user_id: "2004", reason: "No reason provided" } }],
      ban: /^Banned\. Reason: No reason provided$/,
    },
    {
      what: "a warning with the typed reason",
      reason: "no links please",
      press: "Warn Newbie_Nick",
      said: "Newbie_Nick has been warned.",
      request: ["POST", "/moderation/warnings", { data: { user_id: "2004", reason: "no links please" } }],
      ban: /^Not banned\.$/,
    },
  ] as const)("$what reaches Helix as the broadcaster and the card says what happened", async ({ reason, press, said, request, ban }) => {
    await startCard();
    byId<HTMLInputElement>("user-card-reason").value = reason;
    cardButton(press).click();
    await until(() => status() === said, said);
    const [method, path, body] = request;
    const [sent] = fixture!.twitch.requests(method, path);
    expect(sent!.body).toEqual(body);
    expect(Object.fromEntries(sent!.query)).toEqual({ broadcaster_id: CHANNEL, moderator_id: CHANNEL });
    await until(() => ban.test(facts().ban ?? ""), "the ban line");
  });

  test("a ban not confirmed, a warning without reason and a refusal send nothing or say Twitch's words", async () => {
    await startCard();
    confirm.mockResolvedValueOnce(false);
    cardButton("Ban Newbie_Nick").click();
    await until(() => confirm.mock.calls.length === 1, "the question");
    expect(confirm.mock.calls[0]![1]).toMatchObject({ title: "Ban Newbie_Nick", confirmLabel: "Ban" });
    cardButton("Warn Newbie_Nick").click();
    await until(() => status() === WARN_NEEDS_REASON, "the warning's refusal");
    expect(document.activeElement?.id).toBe("user-card-reason");

    fixture!.twitch.failNext({
      method: "POST",
      path: "/helix/moderation/bans",
      status: 400,
      message: "The user specified in the user_id field may not be banned.",
    });
    cardButton("Timeout Newbie_Nick for 1 minute").click();
    await until(() => status().startsWith("Timeout failed"), "the refusal");
    expect(status()).toBe("Timeout failed: The user specified in the user_id field may not be banned.");
    expect(cardButton("Timeout Newbie_Nick for 1 minute").disabled).toBe(false);
    expect(fixture!.twitch.requests("POST", "/moderation/warnings")).toHaveLength(0);
    expect(fixture!.twitch.world.bans[CHANNEL] ?? []).toHaveLength(0);
  });

  test("+VIP on the own channel reaches Twitch and the button turns into its undo", async () => {
    await startCard();
    cardButton("Add VIP status to Newbie_Nick").click();
    await until(() => status() === "Newbie_Nick is now a VIP.", "the VIP change");
    expect(fixture!.twitch.world.vips[CHANNEL]).toContain("2004");
    expect(cardButton("Remove VIP status from Newbie_Nick").textContent).toBe("−VIP");
  });

  test("on a moderated channel the card acts as the moderator, deletes a message and lists what is recorded meanwhile", async () => {
    await startCard(true);
    // Roles are the broadcaster's to give.
    expect(cardButton("Add VIP status to Newbie_Nick")).toBeNull();
    cardButton("Delete Newbie_Nick's message: hello all").click();
    await until(() => status() === "Newbie_Nick's message has been deleted.", "the deletion");
    const [deletion] = fixture!.twitch.requests("DELETE", "/moderation/chat");
    expect(Object.fromEntries(deletion!.query)).toEqual({ broadcaster_id: "3001", moderator_id: CHANNEL, message_id: "nick-1" });
    expect(listed("user-card-messages").some((text) => text?.endsWith("[message deleted]"))).toBe(true);
    const stored = fixture!.host.inspect().prepare("SELECT status_note FROM chat_messages WHERE message_id = 'nick-1'").get() as {
      status_note: string;
    };
    expect(stored.status_note).toBe("chat_message_deleted");

    const entry = await recordModerationAction({
      broadcaster_id: "3001",
      action: "timeout",
      moderator_name: "Streamer",
      user_id: "2004",
      user_name: "Newbie_Nick",
      duration: null,
      detail: "",
    });
    card.noteModeration(entry!);
    await until(() => listed("user-card-history").length === 2, "the new entry on the card");
    expect(listed("user-card-history")[0]).toMatch(/Streamer has timed out Newbie_Nick\.$/);
  });
});
