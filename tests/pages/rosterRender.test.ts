// Drawing the roster from member lists: who is shown where and in which order, the counters,
// the card limit, the filler card of the two-column layout, the layout buttons, and a large
// channel drawn in one write per grid.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { pageState, type MemberRecord } from "../../pages/dashboard/page/pageState";
import { renderRoster } from "../../pages/dashboard/roster/renderRoster";
import { DEFAULT_DISPLAY_SETTINGS } from "../../pages/dashboard/displaySettings/displaySettingsRecord";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { byId } from "./pageFixtures";
import { cardsOf, namesOf, startRosterFixture, textOf, type RosterFixture } from "./rosterFixtures";

let fixture: RosterFixture;

beforeEach(async () => {
  fixture = await startRosterFixture();
  pageState.credentials.broadcasterId = "1000";
});

afterEach(async () => {
  await fixture.close();
});

const member = (id: string, name?: string): MemberRecord => ({
  user_id: id,
  user_login: `login${id}`,
  ...(name ? { user_name: name } : {}),
});
const many = (count: number, from = 5000): MemberRecord[] =>
  Array.from({ length: count }, (_, i) => member(String(from + i), `V${from + i}`));

function counters(): string[] {
  return ["stat-chatters-count", "stat-mods-count", "moderator-heading-count"].map(textOf);
}

function fillers(gridId: string): number {
  return byId(gridId).querySelectorAll(".member-card-empty").length;
}

describe("renderRoster", () => {
  test.each([
    {
      title: "no chatters: the empty text, VIEWERS 0, moderators still drawn",
      chatters: [],
      moderators: [member("2001", "Mod")],
      hide: "0",
      viewers: [],
      mods: ["Mod"],
      counted: ["0", "1", "1"],
    },
    {
      title: "every chatter a moderator: they show only as moderators",
      chatters: [member("2001", "Mod"), member("2002", "Mod2")],
      moderators: [member("2001", "Mod"), member("2002", "Mod2")],
      hide: "0",
      viewers: [],
      mods: ["Mod", "Mod2"],
      counted: ["0", "2", "2"],
    },
    {
      title: "the broadcaster moves to the front, everyone else keeps Twitch's order",
      chatters: [member("30", "C"), member("10", "A"), member("1000", "Boss"), member("20", "B")],
      moderators: [],
      hide: "0",
      viewers: ["Boss", "C", "A", "B"],
      mods: [],
      counted: ["4", "0", "0"],
    },
    {
      title: "with Hide Streamer Name the broadcaster is neither shown nor counted",
      chatters: [member("30", "C"), member("1000", "Boss"), member("20", "B")],
      moderators: [],
      hide: "1",
      viewers: ["C", "B"],
      mods: [],
      counted: ["2", "0", "0"],
    },
    {
      title: "names fall back to the login, then to Viewer",
      chatters: [{ user_id: "1", user_login: "only_login" }, { id: "2", login: "plain_login" }, { user_id: "3" }],
      moderators: [],
      hide: "0",
      viewers: ["only_login", "plain_login", "Viewer"],
      mods: [],
      counted: ["3", "0", "0"],
    },
  ])("$title", ({ chatters, moderators, hide, viewers, mods, counted }) => {
    (byId("setting-hide-streamer") as HTMLSelectElement).value = hide;
    renderRoster(chatters, moderators);
    expect(namesOf("viewer-cards")).toEqual(viewers);
    expect(namesOf("moderator-cards")).toEqual(mods);
    expect(counters()).toEqual(counted);
    if (viewers.length === 0) expect(textOf("viewer-cards")).toBe("You currently have no viewers in channel");
    if (mods.length === 0) expect(textOf("moderator-cards")).toBe("No moderators currently detected in channel.");
    expect(pageState.lastChatters).toEqual(chatters);
  });

  test("the first 100 of 150 viewers are drawn and all 150 are counted", () => {
    renderRoster(many(150), many(130, 9000));
    expect(byId("viewer-cards").querySelectorAll("article")).toHaveLength(100);
    expect(byId("moderator-cards").querySelectorAll("article")).toHaveLength(100);
    expect(namesOf("viewer-cards").at(-1)).toBe("V5099");
    expect(counters()).toEqual(["150", "130", "130"]);
    expect(pageState.shownViewers).toHaveLength(150);
  });

  test.each([
    { title: "five viewers in two columns get one filler card", layout: "double", count: 5, filler: 1 },
    { title: "four viewers in two columns get none", layout: "double", count: 4, filler: 0 },
    { title: "five viewers in one column get none", layout: "single", count: 5, filler: 0 },
  ])("$title", async ({ layout, count, filler }) => {
    document.querySelector<HTMLButtonElement>(`.layout-button[data-layout="${layout}"]`)!.click();
    renderRoster(many(count), []);
    expect(fillers("viewer-cards")).toBe(filler);
    const fillerCard = byId("viewer-cards").querySelector(".member-card-empty");
    if (fillerCard) expect([fillerCard.getAttribute("aria-hidden"), fillerCard.innerHTML]).toEqual(["true", ""]);
  });
});

describe("the layout buttons", () => {
  test("switch both grids, redraw the filler, and store the settings form's whole record with the choice", async () => {
    await setSetting("local_display_settings", JSON.stringify({ fontSize: "16", columns: "double" }));
    // The record is the form's, not the stored one patched: an unsaved form change goes with it.
    (byId("setting-font-size") as HTMLSelectElement).value = "18";
    renderRoster(many(3), many(1, 9000));
    expect([fillers("viewer-cards"), fillers("moderator-cards")]).toEqual([1, 1]);

    const single = document.querySelector<HTMLButtonElement>('.layout-button[data-layout="single"]')!;
    const double = document.querySelector<HTMLButtonElement>('.layout-button[data-layout="double"]')!;
    single.click();
    for (const grid of ["viewer-cards", "moderator-cards"]) {
      expect([byId(grid).classList.contains("single-column"), byId(grid).classList.contains("double-column")]).toEqual([true, false]);
    }
    expect([single.classList.contains("active"), double.classList.contains("active")]).toEqual([true, false]);
    expect([fillers("viewer-cards"), fillers("moderator-cards")]).toEqual([0, 0]);
    expect(namesOf("viewer-cards")).toEqual(["V5000", "V5001", "V5002"]);
    expect((byId("setting-columns") as HTMLSelectElement).value).toBe("single");
    await expect
      .poll(async () => JSON.parse(await getSetting("local_display_settings", "{}")))
      .toEqual({ ...DEFAULT_DISPLAY_SETTINGS, fontSize: "18", columns: "single" });

    double.click();
    expect([fillers("viewer-cards"), fillers("moderator-cards")]).toEqual([1, 1]);
    await expect.poll(async () => JSON.parse(await getSetting("local_display_settings", "{}")).columns).toBe("double");
  });
});

test("a full channel (1 000 chatters, 100 moderators, 5 000 subscribers and followers) is drawn in one write per grid", () => {
  const chatters = many(1000, 10_000);
  const moderators = chatters.slice(0, 100);
  pageState.subscriberIds = new Set(Array.from({ length: 5000 }, (_, i) => String(10_000 + 2 * i)));
  pageState.followerIds = new Set(Array.from({ length: 5000 }, (_, i) => String(10_000 + 3 * i)));
  pageState.vipIds = new Set(["10100"]);

  const writes: string[] = [];
  const observer = new MutationObserver((records) => {
    for (const record of records) writes.push((record.target as HTMLElement).id);
  });
  for (const grid of ["viewer-cards", "moderator-cards"]) observer.observe(byId(grid), { childList: true });
  const started = performance.now();
  renderRoster(chatters, moderators);
  const elapsed = performance.now() - started;
  observer.takeRecords().forEach((record) => writes.push((record.target as HTMLElement).id));
  observer.disconnect();

  expect(writes).toEqual(["viewer-cards", "moderator-cards"]);
  expect(counters()).toEqual(["900", "100", "100"]);
  const first = cardsOf("viewer-cards")[0]!;
  expect(first.name).toBe("• V10100");
  expect(first.markers).toEqual([
    ["♥", "Subscribed"],
    ["♦", "VIP"],
    ["+", "Not following the channel"],
  ]);
  // Generous for a shared machine and a simulated DOM; a per-member scan of the ID lists
  // instead of set lookups would take far longer.
  expect(elapsed).toBeLessThan(500);
});
