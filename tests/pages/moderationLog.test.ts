// The MOD LOG view: every moderation action Twitch tells of, by anyone, stored in the real SQLite
// file and shown for the working channel, newest first, with the action's words.

import { afterEach, describe, expect, test } from "vitest";
import { createModerationLog, type ModerationLogFeature } from "../../pages/dashboard/moderationLog/moderationLogFeature";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { showView } from "../../pages/dashboard/page/views";
import { MODERATION_LOG_KEPT, recordModerationAction, loadUserModeration } from "../../pages/store/moderationLogStore";
import { banUser } from "../../pages/twitch/helixBans";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

let fixture: DockFixture | undefined;
let log: ModerationLogFeature;

afterEach(async () => {
  await fixture?.close();
  fixture = undefined;
  resetPageState();
});

async function startLog(world?: Parameters<typeof startDockFixture>[1]): Promise<DockFixture> {
  fixture = await startDockFixture({}, world);
  pageState.credentials = { ...fixture.credentials };
  log = createModerationLog();
  log.registerModerationLog();
  return fixture;
}

const entries = () =>
  [...document.querySelectorAll<HTMLElement>("#moderation-log-list > li")].map((item) => ({
    text: item.querySelector(".moderation-log-text")?.textContent,
    detail: item.querySelector(".moderation-log-detail")?.textContent ?? "",
    at: item.querySelector("time")?.dateTime,
  }));
const storedLog = () =>
  fixture!.host
    .inspect()
    .prepare("SELECT broadcaster_id, action, moderator_name, user_id, user_name, detail FROM moderation_log ORDER BY id")
    .all();
const emptyNoteShown = () => !document.getElementById("moderation-log-empty")!.classList.contains("hidden");

describe("the mod log", () => {
  test("an action made elsewhere on the own channel is stored with its reason and listed, newest first, also after a restart", async () => {
    await startLog();
    await fixture!.dock.showChannelChat(CHANNEL);
    await fixture!.connect();
    showView("moderation");
    await log.showModerationLog();
    expect(entries()).toEqual([]);
    expect(emptyNoteShown()).toBe(true);

    // ModMaria acts through Twitch's own site: the app hears of it only from Twitch.
    await fixture!.push("channel.ban", fixture!.twitch.events.ban({ userId: "2004", moderatorId: "2001", reason: "spam links" }));
    await fixture!.push("channel.ban", fixture!.twitch.events.ban({ userId: "2003", moderatorId: "2001", durationSeconds: 600 }));
    await fixture!.push("channel.unban", fixture!.twitch.events.unban({ userId: "2004", moderatorId: "1000" }));
    await log.showModerationLog();

    const shown = [
      { text: "Streamer has unbanned Newbie_Nick.", detail: "" },
      { text: "ModMaria has timed out ViewerVal.", detail: "" },
      { text: "ModMaria has banned Newbie_Nick.", detail: "Reason: spam links" },
    ];
    expect(entries().map(({ text, detail }) => ({ text, detail }))).toEqual(shown);
    expect(entries().every(({ at }) => !Number.isNaN(Date.parse(at ?? "")))).toBe(true);
    expect(emptyNoteShown()).toBe(false);
    expect(storedLog()[0]).toEqual({
      broadcaster_id: CHANNEL,
      action: "ban",
      moderator_name: "ModMaria",
      user_id: "2004",
      user_name: "Newbie_Nick",
      detail: "spam links",
    });
    // The dock tells the same, once each.
    expect(fixture!.shownTexts()).toEqual(shown.map(({ text }) => text).reverse());

    // A page started afresh reads what was kept.
    document.getElementById("moderation-log-list")!.replaceChildren();
    await createModerationLog().showModerationLog();
    expect(entries().map(({ text }) => text)).toEqual(shown.map(({ text }) => text));
    expect((await loadUserModeration(CHANNEL, "2004")).map((entry) => entry.action)).toEqual(["unban", "ban"]);
  });

  test("on a moderated channel every action is kept, the ones the dock leaves out too, with their words", async () => {
    await startLog((twitch) => {
      twitch.world.moderators["3001"] = ["1000", "2001"];
    });
    pageState.appMode = { ...pageState.appMode, mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    await fixture!.dock.showChannelChat("3001");
    await fixture!.connect("3001", 9);
    showView("moderation");
    await log.showModerationLog();
    const moderate = (action: string, userId: string | null, details: Record<string, unknown> = {}) =>
      fixture!.twitch.events.moderate({ broadcasterId: "3001", moderatorId: "2001", action, userId, details });

    const cases: Array<[ReturnType<typeof moderate>, string, string]> = [
      [
        moderate("delete", "2004", { message_id: "m-1", message_body: "buy followers here" }),
        "ModMaria has deleted a message from Newbie_Nick.",
        "Message: buy followers here",
      ],
      [moderate("warn", "2004", { reason: "no links", chat_rules_cited: null }), "ModMaria has warned Newbie_Nick.", "Reason: no links"],
      [moderate("slow", null, { wait_time_seconds: 30 }), "ModMaria has turned on slow mode (30 seconds).", ""],
      [
        moderate("add_blocked_term", null, { action: "add", list: "blocked", terms: ["spamword", "scam"], from_automod: false }),
        "ModMaria has added a blocked term.",
        "Terms: spamword, scam",
      ],
      [
        moderate("deny_unban_request", "2004", { is_approved: false, moderator_message: "Not this time." }),
        "ModMaria has denied the unban request of Newbie_Nick.",
        "Reply: Not this time.",
      ],
    ];
    for (const [event] of cases) await fixture!.push("channel.moderate", event);
    // The view is open: each entry is added as it comes, without reading the log again.
    await until(() => entries().length === cases.length, "the entries in the open view");
    expect(entries().map(({ text, detail }) => [text, detail])).toEqual(cases.map(([, text, detail]) => [text, detail]).reverse());
    // Deletions, term lists and unban requests stay out of the dock.
    expect(fixture!.shownTexts()).toEqual(["ModMaria has warned Newbie_Nick.", "ModMaria has turned on slow mode (30 seconds)."]);
    // The user's own channel has none of this.
    pageState.appMode = { ...pageState.appMode, mode: "streamer", targetBroadcasterId: null };
    await log.showModerationLog();
    expect(entries()).toEqual([]);
  });

  test("on the own channel the other moderators' deletions and mode changes are kept too, and a ban is kept once", async () => {
    await startLog();
    await fixture!.dock.showChannelChat(CHANNEL);
    await fixture!.connect();
    showView("moderation");
    await log.showModerationLog();
    const moderate = (action: string, userId: string | null, details: Record<string, unknown> = {}) =>
      fixture!.twitch.events.moderate({ broadcasterId: CHANNEL, moderatorId: "2001", action, userId, details });
    await fixture!.push("channel.moderate", moderate("delete", "2004", { message_id: "m-9", message_body: "spam spam" }));
    await fixture!.push("channel.moderate", moderate("emoteonly", null));
    // A ban made here: Twitch tells of it with channel.ban and channel.moderate both.
    await banUser("testclientid0123456789abcdefgh", "test-access-token", CHANNEL, "2003", "rude", CHANNEL);
    await until(() => entries().length === 3, "three entries");
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(entries().map(({ text }) => text)).toEqual([
      "Streamer has banned ViewerVal.",
      "ModMaria has turned on emote-only chat.",
      "ModMaria has deleted a message from Newbie_Nick.",
    ]);
    expect(fixture!.shownTexts().filter((text) => text === "Streamer has banned ViewerVal.")).toHaveLength(1);
  });

  test("each channel keeps its newest entries; words are stored as given, never read as SQL", async () => {
    await startLog();
    const hostile = "'); DROP TABLE moderation_log; --";
    const fields = { action: "ban", moderator_name: "ModMaria", user_id: "2004", user_name: "Newbie_Nick", duration: null };
    await recordModerationAction({ ...fields, broadcaster_id: "3001", detail: "another channel" });
    for (let index = 0; index < MODERATION_LOG_KEPT + 5; index++) {
      await recordModerationAction({
        ...fields,
        broadcaster_id: CHANNEL,
        detail: index === MODERATION_LOG_KEPT + 4 ? hostile : `#${index}`,
      });
    }
    const kept = fixture!.host
      .inspect()
      .prepare("SELECT detail FROM moderation_log WHERE broadcaster_id = ? ORDER BY id")
      .all(CHANNEL) as Array<{ detail: string }>;
    expect(kept).toHaveLength(MODERATION_LOG_KEPT);
    expect(kept[0]!.detail).toBe("#5");
    expect(kept.at(-1)!.detail).toBe(hostile);
    expect(fixture!.host.inspect().prepare("SELECT detail FROM moderation_log WHERE broadcaster_id = '3001'").all()).toEqual([
      { detail: "another channel" },
    ]);
  });
});
