// The MODERATION view's unban requests and ban list against the fake Twitch over real HTTP and
// WebSocket: what each list shows, what approving, denying and unbanning send, what the status
// lines say, and the lists following what Twitch tells of while the view is open.

import { afterEach, describe, expect, test, vi } from "vitest";
import { createBans, type BansFeature } from "../../pages/dashboard/bans/bansFeature";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { showView } from "../../pages/dashboard/page/views";
import { banUser, timeoutUser } from "../../pages/twitch/helixBans";
import { CHANNEL, startDockFixture, until, type DockFixture } from "./chatDockFixtures";

let fixture: DockFixture | undefined;
let bans: BansFeature;
let ask: ReturnType<typeof vi.fn>;

afterEach(async () => {
  await fixture?.close();
  fixture = undefined;
  resetPageState();
});

const CLIENT = "testclientid0123456789abcdefgh";
const TOKEN = "test-access-token";
const byId = (id: string) => document.getElementById(id)!;
const lines = (id: string) =>
  [...byId(id).querySelectorAll("li")].map((item) => item.querySelector(".entry-text")?.textContent ?? item.textContent);
const press = (label: string) => byId("view-moderation").querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
const status = (id: string) => byId(id).textContent;

// Newbie_Nick banned and asking to come back, ViewerVal timed out, on the working channel.
async function startBans(channel = CHANNEL): Promise<DockFixture> {
  fixture = await startDockFixture({}, (twitch) => {
    twitch.world.moderators["3001"] = ["1000"];
  });
  pageState.credentials = { ...fixture.credentials };
  if (channel !== CHANNEL) pageState.appMode = { mode: "moderator", targetBroadcasterId: channel, targetChannelName: "raidbuddy" };
  await banUser(CLIENT, TOKEN, channel, "2004", "spam links", CHANNEL);
  await timeoutUser(CLIENT, TOKEN, channel, "2003", 600, null, CHANNEL);
  fixture.twitch.addUnbanRequest({ broadcasterId: channel, userId: "2004", text: "I am sorry, it was my little brother" });
  ask = vi.fn(async () => ({ reply: "" }));
  bans = createBans({ loadCredentials: async () => ({ ...fixture!.credentials }), ask });
  bans.registerBans();
  showView("moderation");
  await bans.showBans();
  return fixture;
}

describe("the unban requests and the ban list", () => {
  test("show what waits for an answer and who is banned or timed out, each with actions naming whom", async () => {
    await startBans();
    expect(lines("unban-requests-list")).toEqual([expect.stringMatching(/^Newbie_Nick: “I am sorry, it was my little brother” asked /)]);
    expect(lines("banned-users-list")).toEqual([
      expect.stringMatching(/^ViewerVal Timed out by Streamer until .+\. Reason: No reason provided$/),
      expect.stringMatching(/^Newbie_Nick Banned by Streamer on .+\. Reason: spam links$/),
    ]);
    for (const label of [
      "Approve the unban request of Newbie_Nick",
      "Deny the unban request of Newbie_Nick",
      "Unban Newbie_Nick",
      "Unban ViewerVal",
    ]) {
      expect(press(label), label).toBeTruthy();
    }
  });

  test.each([
    {
      what: "approved with a reply: the ban is lifted and both lists say so",
      press: "Approve the unban request of Newbie_Nick",
      reply: "Welcome back, keep it clean.",
      query: { status: "approved", resolution_text: "Welcome back, keep it clean." },
      said: "Newbie_Nick's unban request approved: they can chat again.",
      stillBanned: ["ViewerVal"],
    },
    {
      what: "denied without a reply: the ban stays",
      press: "Deny the unban request of Newbie_Nick",
      reply: "",
      query: { status: "denied" },
      said: "Newbie_Nick's unban request denied.",
      stillBanned: ["ViewerVal", "Newbie_Nick"],
    },
  ])("a request $what", async ({ press: label, reply, query, said, stillBanned }) => {
    await startBans();
    ask.mockResolvedValueOnce({ reply });
    press(label).click();
    await until(() => status("unban-requests-status") === said, said);
    const [patch] = fixture!.twitch.requests("PATCH", "/moderation/unban_requests");
    expect(Object.fromEntries(patch!.query)).toEqual({
      broadcaster_id: CHANNEL,
      moderator_id: CHANNEL,
      unban_request_id: expect.any(String),
      ...query,
    });
    expect(ask.mock.calls[0]![1]).toMatchObject({ title: label, fields: [{ name: "reply", maxLength: 500 }] });
    await until(() => lines("unban-requests-list")[0] === "No unban requests waiting.", "the emptied request list");
    await until(
      () =>
        lines("banned-users-list")
          .map((line) => line?.split(" ")[0])
          .join() === stillBanned.join(),
      "the ban list",
    );
  });

  test("a cancelled answer sends nothing; a refusal says Twitch's words and leaves the request", async () => {
    await startBans();
    ask.mockResolvedValueOnce(null);
    press("Approve the unban request of Newbie_Nick").click();
    await until(() => ask.mock.calls.length === 1, "the question");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture!.twitch.requests("PATCH", "/moderation/unban_requests")).toHaveLength(0);

    fixture!.twitch.failNext({
      method: "PATCH",
      path: "/helix/moderation/unban_requests",
      status: 400,
      message: "The unban request has already been resolved.",
    });
    press("Deny the unban request of Newbie_Nick").click();
    await until(() => status("unban-requests-status").startsWith("Twitch could not"), "the refusal");
    expect(status("unban-requests-status")).toBe("Twitch could not answer the request: The unban request has already been resolved.");
    expect(press("Deny the unban request of Newbie_Nick").disabled).toBe(false);
  });

  test("UNBAN lifts a timeout as the moderator on a moderated channel", async () => {
    await startBans("3001");
    press("Unban ViewerVal").click();
    await until(() => status("banned-users-status") === "ViewerVal has been unbanned.", "the unban");
    const [unban] = fixture!.twitch.requests("DELETE", "/moderation/bans");
    expect(Object.fromEntries(unban!.query)).toEqual({ broadcaster_id: "3001", moderator_id: CHANNEL, user_id: "2003" });
    await until(() => lines("banned-users-list").length === 1, "the shorter list");
    expect(lines("banned-users-list")[0]).toMatch(/^Newbie_Nick /);
  });

  test("while the view is open, a new request and a ban made elsewhere show without a click", async () => {
    await startBans();
    await fixture!.dock.showChannelChat(CHANNEL);
    await fixture!.connect();
    fixture!.twitch.addUnbanRequest({ broadcasterId: CHANNEL, userId: "2003", text: "what did I do?" });
    await until(() => lines("unban-requests-list").length === 2, "the new request");
    expect(lines("unban-requests-list")[1]).toMatch(/^ViewerVal: “what did I do\?”/);
    // ModMaria bans VipVictor through Twitch's site: Twitch has the ban, then tells of it.
    fixture!.twitch.world.bans[CHANNEL]!.push({
      broadcaster_id: CHANNEL,
      moderator_id: "2001",
      user_id: "2002",
      created_at: new Date().toISOString(),
      end_time: null,
      reason: "",
    });
    fixture!.twitch.eventSub.sendNotification("channel.ban", fixture!.twitch.events.ban({ userId: "2002", moderatorId: "2001" }));
    await until(() => lines("banned-users-list").some((line) => line?.startsWith("VipVictor")), "the ban made elsewhere");
  });
});
