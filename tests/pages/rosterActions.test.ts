// The member actions on the roster cards against the fake Twitch: what reaches Twitch, what
// the user is asked and told, the dock notices, the refresh after success, refusals, and
// names that hold markup.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pageState } from "../../pages/dashboard/page/pageState";
import { dialogFieldId } from "../../pages/ui/dialogs";
import { silenceConsole } from "./helixFixtures";
import { actionButton, namesOf, startRosterFixture, textOf, type RosterFixture } from "./rosterFixtures";
import { answerDialogs, openDialog, press, stopAnsweringDialogs, theOpenDialog } from "./dialogFixtures";
import { entryAt, settle } from "./pageFixtures";
import { MODERATED, MODERATOR, signInAsModerator } from "./moderatorFixtures";

let fixture: RosterFixture;
let notices: string[];

beforeEach(async () => {
  // Dialogs are answered by hand unless a test hands them to the answerer.
  stopAnsweringDialogs();
  fixture = await startRosterFixture();
  notices = fixture.notices;
  await fixture.features.roster.refreshDashboard();
  fixture.statusTexts.length = 0;
});

afterEach(async () => {
  await fixture.close();
});

function chattersReads(): number {
  return fixture.twitch.requests("GET", "/chat/chatters").length;
}

describe("ban", () => {
  test("asked in the app's own dialog and confirmed, it bans for good with the default reason and reads the roster again", async () => {
    const button = actionButton("ViewerVal", "ban");
    button.focus();
    button.click();
    const dialog = theOpenDialog();
    expect([dialog.message, dialog.cancel?.textContent, dialog.confirm.textContent]).toEqual([
      "Ban ViewerVal from your channel?",
      "Cancel",
      "Ban",
    ]);
    // The safe answer has the focus, and nothing is sent before the answer.
    expect(document.activeElement).toBe(dialog.cancel);
    expect(fixture.twitch.requests("POST", "/moderation/bans")).toEqual([]);

    dialog.confirm.click();
    expect(openDialog()).toBeNull();
    expect(document.activeElement).toBe(button);
    await settle();
    expect([button.disabled, button.textContent]).toEqual([true, "Banning..."]);

    await vi.waitFor(() => expect(chattersReads()).toBe(2));
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    const ban = entryAt(fixture.twitch.requests("POST", "/moderation/bans"), 0);
    expect([ban.query.get("broadcaster_id"), ban.query.get("moderator_id")]).toEqual(["1000", "1000"]);
    expect(ban.body).toEqual({ data: { user_id: "2003", reason: "No reason provided" } });
    expect(fixture.twitch.world.bans["1000"]).toMatchObject([{ user_id: "2003", end_time: null }]);
    expect(fixture.statusTexts).toContain("ViewerVal has been banned.");
    expect(notices).toEqual([]);
    expect(button.textContent).toBe("BAN");
  });

  test.each([
    { title: "a typed reason is sent as typed, trimmed", typed: "  raid bot  ", sent: "raid bot" },
    { title: "a blank reason sends the default", typed: "   ", sent: "No reason provided" },
  ])("$title", async ({ typed, sent }) => {
    actionButton("ViewerVal", "ban").click();
    const reason = document.getElementById(dialogFieldId("reason")) as HTMLInputElement;
    expect(reason.maxLength).toBe(500);
    reason.value = typed;
    theOpenDialog().confirm.click();
    await vi.waitFor(() => expect(fixture.twitch.requests("POST", "/moderation/bans")).toHaveLength(1));
    expect(entryAt(fixture.twitch.requests("POST", "/moderation/bans"), 0).body).toEqual({ data: { user_id: "2003", reason: sent } });
    await vi.waitFor(() => expect(fixture.statusTexts).toContain("ViewerVal has been banned."));
  });

  test.each([
    { title: "Cancel", answer: () => theOpenDialog().cancel!.click() },
    { title: "Escape", answer: () => press("Escape") },
  ])("declined with $title, nothing is sent and the button is as it was", async ({ answer }) => {
    const before = fixture.twitch.received.length;
    const button = actionButton("ViewerVal", "ban");
    button.focus();
    button.click();
    answer();
    expect(openDialog()).toBeNull();
    expect(document.activeElement).toBe(button);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.twitch.received.length).toBe(before);
    expect([button.disabled, button.textContent]).toEqual([false, "BAN"]);
    expect(fixture.statusTexts).toEqual([]);
  });
});

describe.each([
  {
    title: "+MOD",
    name: "Newbie_Nick",
    action: "add-mod",
    busy: "Adding...",
    request: ["POST", "/moderation/moderators"],
    status: "Newbie_Nick is now a moderator.",
    notice: "Streamer has added moderation status to Newbie_Nick.",
    afterwards: { viewers: ["Streamer", "VipVictor", "ViewerVal"], moderators: ["ModMaria", "Newbie_Nick"] },
  },
  {
    title: "-MOD",
    name: "ModMaria",
    action: "remove-mod",
    busy: "Removing...",
    request: ["DELETE", "/moderation/moderators"],
    status: "ModMaria is no longer a moderator.",
    notice: "Streamer has removed moderation status from ModMaria.",
    afterwards: { viewers: ["Streamer", "ModMaria", "VipVictor", "ViewerVal", "Newbie_Nick"], moderators: [] },
  },
  {
    title: "+VIP",
    name: "Newbie_Nick",
    action: "add-vip",
    busy: "Adding...",
    request: ["POST", "/channels/vips"],
    status: "Newbie_Nick is now a VIP.",
    notice: "Streamer has added VIP status to Newbie_Nick.",
    afterwards: { viewers: ["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"], moderators: ["ModMaria"] },
  },
  {
    title: "−VIP",
    name: "VipVictor",
    action: "remove-vip",
    busy: "Removing...",
    request: ["DELETE", "/channels/vips"],
    status: "VipVictor is no longer a VIP.",
    notice: "Streamer has removed VIP status from VipVictor.",
    afterwards: { viewers: ["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"], moderators: ["ModMaria"] },
  },
])("$title", ({ name, action, busy, request, status, notice, afterwards }) => {
  test("changes the member at Twitch, reports it in the status line and the dock, and redraws", async () => {
    const button = actionButton(name, action);
    const label = button.textContent;
    button.click();
    expect([button.disabled, button.textContent]).toEqual([true, busy]);
    button.click();
    await vi.waitFor(() => expect(chattersReads()).toBe(2));
    await vi.waitFor(() => expect(button.disabled).toBe(false));

    expect(fixture.twitch.requests(request[0]!, request[1]!)).toHaveLength(1);
    const [sent] = fixture.twitch.requests(request[0]!, request[1]!);
    const userId = fixture.twitch.world.users.find((user) => user.display_name === name)?.id;
    expect([sent?.query.get("broadcaster_id"), sent?.query.get("user_id")]).toEqual(["1000", userId]);
    expect(fixture.statusTexts).toContain(status);
    expect(notices).toEqual([notice]);
    expect(button.textContent).toBe(label);
    expect(namesOf("viewer-cards")).toEqual(afterwards.viewers);
    expect(namesOf("moderator-cards")).toEqual(afterwards.moderators);
  });
});

test("a refusal shows Twitch's own message, posts no notice and does not refresh", async () => {
  const console = silenceConsole();
  fixture.twitch.failNext({ method: "POST", path: "/helix/channels/vips", status: 422, message: "The user is already a VIP & <more>" });
  const button = actionButton("Newbie_Nick", "add-vip");
  button.click();
  await vi.waitFor(() => expect(fixture.statusTexts).toContain("Action failed: The user is already a VIP & <more>"));
  expect([button.disabled, button.textContent]).toEqual([false, "+VIP"]);
  expect(notices).toEqual([]);
  expect(chattersReads()).toBe(1);
  expect(console.error).toHaveBeenCalledWith("[MemberAction] Failed:", expect.objectContaining({ status: 422 }));
});

test("without a token the user is told the credentials are not ready, and nothing is sent", async () => {
  pageState.credentials = { ...pageState.credentials, accessToken: "" };
  const before = fixture.twitch.received.length;
  actionButton("Newbie_Nick", "add-mod").click();
  expect([theOpenDialog().message, theOpenDialog().cancel]).toEqual(["Twitch credentials are not ready yet.", null]);
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(fixture.twitch.received.length).toBe(before);
});

describe("as a moderator of another broadcaster's channel", () => {
  test.each([
    {
      title: "names the channel as Twitch lists it among the moderated ones",
      listed: true,
      question: "Ban ViewerVal from Streamer's channel?",
    },
    {
      title: "names the channel by its login when the list is not at hand",
      listed: false,
      question: "Ban ViewerVal from streamer's channel?",
    },
  ])("the ban question $title, and the ban is made as the moderator", async ({ listed, question }) => {
    await signInAsModerator(fixture.twitch.world, { listed });
    await fixture.features.roster.refreshDashboard();
    const dialogs = answerDialogs();
    const button = actionButton("ViewerVal", "ban");
    button.click();
    await vi.waitFor(() => expect(dialogs.questions).toEqual([question]));
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    const ban = entryAt(fixture.twitch.requests("POST", "/moderation/bans"), 0);
    expect([ban.query.get("broadcaster_id"), ban.query.get("moderator_id")]).toEqual([MODERATED.id, MODERATOR.id]);
    expect(fixture.statusTexts).toContain("ViewerVal has been banned.");
  });

  test("a role change drawn on the own channel and pressed after the switch sends nothing and says why", async () => {
    const button = actionButton("Newbie_Nick", "add-vip");
    pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    const before = fixture.twitch.received.length;
    button.click();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.twitch.received.length).toBe(before);
    expect(fixture.statusTexts).toEqual(["Only the broadcaster can change this"]);
    expect(notices).toEqual([]);
  });
});

test("a name holding markup is shown and repeated as text, never as markup", async () => {
  const hostile = `<img src=x onerror="alert(1)">Bob's &amp; "Co"`;
  fixture.twitch.addUser({ id: "6666", login: "bobco", display_name: hostile });
  fixture.twitch.world.chatters["1000"]!.push("6666");
  await fixture.features.roster.refreshDashboard();

  const grid = document.getElementById("viewer-cards")!;
  expect(grid.querySelector("img")).toBeNull();
  expect(namesOf("viewer-cards")).toContain(hostile);
  const ban = actionButton(hostile, "ban");
  expect([ban.dataset.userId, ban.dataset.userName]).toEqual(["6666", hostile]);

  ban.click();
  const dialog = theOpenDialog();
  // The question holds the name as text: no element was made from it.
  expect([dialog.message, dialog.root.querySelector("img")]).toEqual([`Ban ${hostile} from your channel?`, null]);
  dialog.confirm.click();
  await vi.waitFor(() => expect(fixture.statusTexts).toContain(`${hostile} has been banned.`));
  expect(document.getElementById("status-server")!.querySelector("img")).toBeNull();
});
