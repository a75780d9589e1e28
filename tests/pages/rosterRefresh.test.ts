// The dashboard refresh and the member-flag refresh against the fake Twitch over real HTTP:
// what the header and the cards show, how failed reads leave the screen, the working channel,
// and overlapping refreshes.

import { REFRESH_NOT_CONNECTED } from "../../pages/dashboard/wireDashboardControls";
import { setSetting } from "../../pages/store/settingsStore";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pageState } from "../../pages/dashboard/page/pageState";
import { refreshDashboard } from "../../pages/dashboard/roster/refreshDashboard";
import { refreshMemberFlags } from "../../pages/dashboard/roster/refreshMemberFlags";
import { readMemberFlags } from "../../pages/dashboard/roster/memberMarkers";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { silenceConsole } from "./helixFixtures";
import { byId, entryAt } from "./pageFixtures";
import { cardsOf, namesOf, startRosterFixture, textOf, type RosterFixture } from "./rosterFixtures";
import { backToOwnChannel, moderate, MODERATOR, signInAsModerator } from "./moderatorFixtures";

let fixture: RosterFixture;

beforeEach(async () => {
  fixture = await startRosterFixture();
});

afterEach(async () => {
  await fixture.close();
});

// The follow and sub markers of the own channel read beforehand, so a refresh reads only its six.
async function readOwnMarkers(): Promise<void> {
  pageState.credentials = await loadTwitchCredentials();
  await readMemberFlags("1000");
}

async function refreshAll(): Promise<void> {
  await refreshDashboard({});
  await refreshMemberFlags();
}

describe("a dashboard refresh", () => {
  test("shows the live state, counters and both grids, and asks Twitch as the user's own channel", async () => {
    fixture.twitch.goLive("1000", { viewer_count: 12 });
    const handed: string[] = [];
    await refreshDashboard({
      cacheStreamInfo: (stream) => void handed.push(`cache ${String(stream.type)}`),
      showStreamPreview: (stream, live) => void handed.push(`preview ${String(stream?.type)} ${live}`),
      applyChatSettings: (settings) => void handed.push(`chat ${String(settings.slow_mode)}`),
      setTtsContext: (token, channel) => void handed.push(`tts ${token.length > 0} ${channel}`),
      checkActiveRaid: () => void handed.push("raid"),
    });
    await refreshMemberFlags();

    const status = byId("stat-stream-status");
    expect([status.textContent, status.classList.contains("online"), pageState.isChannelLive]).toEqual(["STREAM: LIVE", true, true]);
    expect(
      ["stat-chatters-count", "stat-mods-count", "moderator-heading-count", "stat-followers-count", "stat-subs-count"].map(textOf),
    ).toEqual(["4", "1", "1", "3", "1"]);
    expect(namesOf("viewer-cards")).toEqual(["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"]);
    expect(namesOf("moderator-cards")).toEqual(["ModMaria"]);
    expect(textOf("status-server")).toMatch(/^Last Update: \d/);
    expect(handed).toEqual(["tts true 1000", "cache live", "preview live true", "chat false", "raid"]);

    const lastOf = <T>(list: readonly T[]): T => entryAt(list, list.length - 1);
    const chatters = lastOf(fixture.twitch.requests("GET", "/chat/chatters"));
    expect([chatters.query.get("broadcaster_id"), chatters.query.get("moderator_id")]).toEqual(["1000", "1000"]);
  });

  test("an offline channel shows STREAM: OFFLINE and the cached stream", async () => {
    byId("stat-stream-status").classList.add("online");
    pageState.isChannelLive = true;
    const shownCached = vi.fn();
    await refreshDashboard({ showCachedStreamInfo: shownCached });
    const status = byId("stat-stream-status");
    expect([status.textContent, status.classList.contains("online"), pageState.isChannelLive]).toEqual(["STREAM: OFFLINE", false, false]);
    expect(shownCached).toHaveBeenCalledOnce();
  });

  test.each([
    {
      title: "the broadcaster, first, labelled and without actions",
      name: "• Streamer",
      card: { classes: "member-card streamer", label: "STREAMER", markers: [], buttons: [] },
    },
    {
      title: "a VIP: ♦, −VIP and a +MOD that cannot be pressed",
      name: "• VipVictor",
      card: {
        classes: "member-card",
        label: null,
        markers: [["♦", "VIP"]],
        buttons: [
          { label: "BAN", action: "ban", disabled: false, title: "" },
          { label: "+MOD", action: null, disabled: true, title: "Remove VIP status before this viewer can be made a moderator" },
          { label: "\u2212VIP", action: "remove-vip", disabled: false, title: "" },
        ],
      },
    },
    {
      title: "a subscribing follower: ♥ and the three actions",
      name: "• ViewerVal",
      card: {
        classes: "member-card",
        label: null,
        markers: [["♥", "Subscribed"]],
        buttons: [
          { label: "BAN", action: "ban", disabled: false, title: "" },
          { label: "+MOD", action: "add-mod", disabled: false, title: "" },
          { label: "+VIP", action: "add-vip", disabled: false, title: "" },
        ],
      },
    },
    {
      title: "a viewer who does not follow: +",
      name: "• Newbie_Nick",
      card: { classes: "member-card", label: null, markers: [["+", "Not following the channel"]] },
    },
  ])("a card for $title", async ({ name, card }) => {
    await refreshAll();
    expect(cardsOf("viewer-cards").find((c) => c.name === name)).toMatchObject(card);
  });

  test("moderator cards carry only -MOD, with a hyphen-minus", async () => {
    await refreshAll();
    expect(cardsOf("moderator-cards")).toEqual([
      {
        name: "• ModMaria",
        classes: "member-card mod",
        label: null,
        markers: [],
        buttons: [{ label: "-MOD", action: "remove-mod", disabled: false, title: "" }],
      },
    ]);
  });

  test("every marker follows the sets of the last member-flag refresh, and no follower list means no + marker", async () => {
    fixture.twitch.world.followers["1000"] = [];
    fixture.twitch.world.subscriptions["1000"] = [];
    await refreshAll();
    expect(cardsOf("viewer-cards").flatMap((card) => card.markers)).toEqual([["♦", "VIP"]]);
    // The flags alone redraw the last roster without reading the chatters again.
    fixture.twitch.world.subscriptions["1000"] = [{ user_id: "2004", tier: "1000", is_gift: false, gifter_id: "", plan_name: "Sub" }];
    await refreshMemberFlags();
    expect(fixture.twitch.requests("GET", "/chat/chatters")).toHaveLength(1);
    expect(cardsOf("viewer-cards").find((card) => card.name === "• Newbie_Nick")?.markers).toEqual([["♥", "Subscribed"]]);
  });
});

describe("failed reads", () => {
  test.each([
    {
      // A failed read is not "no viewers": the cards stay and the time does not move.
      title: "chatters: the cards stay as they were and Last Update does not move",
      path: "/helix/chat/chatters",
      viewers: null,
      moderators: null,
      counters: ["0", "0", "3", "1"],
      lastUpdateMoves: false,
    },
    {
      title: "live state: the status keeps its last value and Last Update does not move",
      path: "/helix/streams",
      viewers: ["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"],
      moderators: ["ModMaria"],
      counters: ["4", "1", "3", "1"],
      lastUpdateMoves: false,
    },
    {
      title: "moderators: moderators are shown among the viewers",
      path: "/helix/moderation/moderators",
      viewers: ["Streamer", "ModMaria", "VipVictor", "ViewerVal", "Newbie_Nick"],
      moderators: [],
      counters: ["5", "0", "3", "1"],
      lastUpdateMoves: true,
    },
    {
      title: "follower total: FOLLOWERS keeps its last value",
      path: "/helix/channels/followers",
      viewers: ["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"],
      moderators: ["ModMaria"],
      counters: ["4", "1", "77", "1"],
      lastUpdateMoves: true,
    },
    {
      title: "subscriber total: SUBS keeps its last value",
      path: "/helix/subscriptions",
      viewers: ["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"],
      moderators: ["ModMaria"],
      counters: ["4", "1", "3", "77"],
      lastUpdateMoves: true,
    },
  ])("$title", async ({ path, viewers, moderators, counters, lastUpdateMoves }) => {
    silenceConsole();
    await readOwnMarkers();
    byId("stat-followers-count").textContent = "77";
    byId("stat-subs-count").textContent = "77";
    const status = byId("stat-stream-status");
    status.textContent = "STREAM: LIVE";
    const viewersBefore = textOf("viewer-cards");
    const lineBefore = textOf("status-server");
    fixture.twitch.failNext({ path, status: 500, message: "Internal Server Error" });
    await refreshDashboard({});
    if (viewers) expect(namesOf("viewer-cards")).toEqual(viewers);
    else expect(textOf("viewer-cards")).toBe(viewersBefore);
    if (moderators) expect(namesOf("moderator-cards")).toEqual(moderators);
    expect(["stat-chatters-count", "stat-mods-count", "stat-followers-count", "stat-subs-count"].map(textOf)).toEqual(counters);
    expect(textOf("viewer-cards")).not.toBe("You currently have no viewers in channel");
    expect(status.textContent).toBe(path === "/helix/streams" ? "STREAM: LIVE" : "STREAM: OFFLINE");
    if (lastUpdateMoves) expect(textOf("status-server")).toMatch(/^Last Update: \d/);
    else expect(textOf("status-server")).toBe(lineBefore);
  });

  test("without stored credentials or a channel nothing is asked and nothing changes", async () => {
    await saveTwitchCredentials({ broadcasterId: "" });
    await refreshDashboard({});
    await refreshMemberFlags();
    expect(fixture.twitch.received.filter((request) => request.service === "helix")).toEqual([]);
    expect(textOf("viewer-cards").trim()).toBe("Connect with Twitch to load active viewers.");
    expect(textOf("status-server")).toBe("Last Update: Waiting for Twitch");
  });
});

describe("as a moderator of another broadcaster's channel", () => {
  const markersByName = () =>
    Object.fromEntries(
      cardsOf("viewer-cards").map((card) => [card.name.replace(/^• /, ""), card.markers.map(([symbol]) => symbol).join("")]),
    );
  const reasonOf = (id: string) => [textOf(id), byId(id).title, byId(id).getAttribute("aria-description")];

  beforeEach(async () => {
    await signInAsModerator(fixture.twitch.world);
    // ModMaria's own channel: ViewerVal is a VIP there but does not follow it; Newbie_Nick follows
    // and subscribes. On Streamer's channel it is the other way round.
    const world = fixture.twitch.world;
    world.chatters[MODERATOR.id] = ["2003", "2004"];
    world.moderators[MODERATOR.id] = [];
    world.vips[MODERATOR.id] = ["2003"];
    world.followers[MODERATOR.id] = [{ user_id: "2004", followed_at: "2025-01-01T00:00:00Z" }];
    world.subscriptions[MODERATOR.id] = [{ user_id: "2004", tier: "1000", is_gift: false, gifter_id: "", plan_name: "Sub" }];
  });

  test("reads only what Twitch answers a moderator and shows the rest as the broadcaster's alone", async () => {
    const console = silenceConsole();
    await refreshAll();

    const asked = fixture.twitch.received.filter((request) => request.service === "helix").map((request) => request.path);
    for (const path of ["/helix/moderation/moderators", "/helix/channels/vips", "/helix/subscriptions"]) expect(asked).not.toContain(path);
    expect(console.error).not.toHaveBeenCalled();
    const chatters = entryAt(fixture.twitch.requests("GET", "/chat/chatters"), 0);
    expect([chatters.query.get("broadcaster_id"), chatters.query.get("moderator_id")]).toEqual(["1000", MODERATOR.id]);

    const see = "Only the broadcaster can see this";
    expect(reasonOf("stat-subs-count")).toEqual(["N/A", see, see]);
    expect(reasonOf("stat-mods-count")).toEqual(["N/A", see, see]);
    expect(reasonOf("moderator-heading-count")).toEqual(["N/A", see, see]);
    expect(textOf("moderator-cards")).toBe("Only the broadcaster can see this channel's moderators.");
    for (const id of ["legend-subscribed", "legend-vip"])
      expect([byId(id).title, byId(id).getAttribute("aria-description")]).toEqual([see, see]);
    expect(["stat-chatters-count", "stat-followers-count"].map(textOf)).toEqual(["5", "3"]);

    // Followers are a moderator's to read, so the + marker stays; ♥ and ♦ cannot be known.
    expect(markersByName()).toEqual({ Streamer: "", ModMaria: "", VipVictor: "", ViewerVal: "", Newbie_Nick: "+" });
    const change = "Only the broadcaster can change this";
    expect(cardsOf("viewer-cards").find((card) => card.name === "• VipVictor")?.buttons).toEqual([
      { label: "BAN", action: "ban", disabled: false, title: "" },
      { label: "+MOD", action: null, disabled: true, title: change },
      { label: "+VIP", action: null, disabled: true, title: change },
    ]);
    const refused = [...byId("viewer-cards").querySelectorAll<HTMLButtonElement>("button:disabled")];
    expect(refused.map((button) => [button.getAttribute("aria-label"), button.getAttribute("aria-description")]).slice(0, 2)).toEqual([
      ["Add mod status to ModMaria", change],
      ["Make ModMaria a VIP", change],
    ]);
  });

  test.each([
    {
      title: "from the own channel to the moderated one",
      start: backToOwnChannel,
      before: { ViewerVal: "♦+", Newbie_Nick: "♥" },
      after: { Streamer: "", ModMaria: "", VipVictor: "", ViewerVal: "", Newbie_Nick: "+" },
      subs: "N/A",
    },
    {
      title: "from the moderated channel back to the own one",
      start: moderate,
      before: { Streamer: "", ModMaria: "", VipVictor: "", ViewerVal: "", Newbie_Nick: "+" },
      after: { ViewerVal: "♦+", Newbie_Nick: "♥" },
      subs: "1",
    },
  ])(
    "a switch $title shows the new channel's markers with its first roster, never the former's",
    async ({ start, before, after, subs }) => {
      silenceConsole();
      start();
      await refreshAll();
      expect(markersByName()).toEqual(before);

      const shown: Array<Record<string, string>> = [];
      const observer = new MutationObserver(() => shown.push(markersByName()));
      observer.observe(byId("viewer-cards"), { childList: true });
      if (start === moderate) backToOwnChannel();
      else moderate();
      // The channel switch runs a dashboard refresh, not the five-minute member-flag refresh.
      await refreshDashboard({});
      await Promise.resolve();
      observer.disconnect();
      expect(shown).toEqual([after]);
      expect([textOf("stat-subs-count"), byId("stat-subs-count").classList.contains("broadcaster-only")]).toEqual([subs, subs === "N/A"]);
    },
  );

  test("a member-flag read of the former channel that lands after the switch changes no marker", async () => {
    backToOwnChannel();
    await refreshDashboard({});
    fixture.holdReads();
    const late = refreshMemberFlags();
    await vi.waitFor(() => expect(fixture.heldCount()).toBe(2));
    fixture.stopHolding();
    moderate();
    await refreshDashboard({});
    fixture.releaseHeld();
    await late;
    expect(markersByName()).toEqual({ Streamer: "", ModMaria: "", VipVictor: "", ViewerVal: "", Newbie_Nick: "+" });
  });
});

test("of two overlapping refreshes, the one whose results arrive last is what shows, whole", async () => {
  await readOwnMarkers();
  // The first refresh reads the channel as it was, then its answers are held back.
  fixture.holdReads();
  const first = refreshDashboard({});
  await vi.waitFor(() => expect(fixture.heldCount()).toBe(6));

  // Meanwhile the channel changes and a second refresh comes and goes.
  const world = fixture.twitch.world;
  world.chatters["1000"] = ["2004"];
  world.vips["1000"] = ["2004"];
  world.followers["1000"] = [];
  fixture.stopHolding();
  await refreshDashboard({});
  expect(namesOf("viewer-cards")).toEqual(["Newbie_Nick"]);
  expect(textOf("stat-followers-count")).toBe("0");

  fixture.releaseHeld();
  await first;
  expect(namesOf("viewer-cards")).toEqual(["Streamer", "VipVictor", "ViewerVal", "Newbie_Nick"]);
  expect(cardsOf("viewer-cards").find((card) => card.name === "• VipVictor")?.markers).toEqual([["♦", "VIP"]]);
  expect(cardsOf("viewer-cards").find((card) => card.name === "• Newbie_Nick")?.markers).toEqual([["+", "Not following the channel"]]);
  expect(["stat-chatters-count", "stat-followers-count"].map(textOf)).toEqual(["4", "3"]);
});

test("REFRESH while Twitch is not connected says so and asks Twitch nothing", async () => {
  await setSetting("twitch_access_token", "");
  pageState.credentials = { ...pageState.credentials, accessToken: "" };
  byId("btn-refresh-chatters").click();
  await vi.waitFor(() => expect(textOf("status-server")).toBe(REFRESH_NOT_CONNECTED));
  expect(fixture.twitch.requests("GET", "/chat/chatters")).toHaveLength(0);
});

test("REFRESH runs a dashboard refresh", async () => {
  byId("btn-refresh-chatters").click();
  await vi.waitFor(() => expect(textOf("stat-chatters-count")).toBe("4"));
  expect(fixture.twitch.requests("GET", "/chat/chatters")).toHaveLength(1);
});
