// SAVE STREAM INFO against the fake Twitch: the exact change sent, the checks that stop a save
// before anything is sent, tags, the partner-only delay, and the retry that drops the tags
// Twitch's moderation check refused.

import { afterEach, describe, expect, test } from "vitest";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { CHANNEL, setBroadcasterType, startPanelFixture, until, type PanelFixture } from "./dashboardPanelFixtures";
import { byId, entryAt, valueAt } from "./pageFixtures";
import { pageState } from "../../pages/dashboard/page/pageState";
import { signInAsModerator } from "./moderatorFixtures";

let fixture: PanelFixture;
afterEach(async () => {
  await fixture.close();
});

const SAVED = "Stream info saved to Twitch.";
const LABEL_IDS = [
  "DebatedSocialIssuesAndPolitics",
  "DrugsIntoxication",
  "Gambling",
  "ProfanityVulgarity",
  "SexualThemes",
  "ViolentGraphic",
];

// A signed-in dashboard whose form was loaded from Twitch, as after the connection check.
async function loadedForm(broadcasterType = "affiliate"): Promise<void> {
  fixture = await startPanelFixture();
  setBroadcasterType(fixture, broadcasterType);
  await fixture.features.streamInfo.loadChannelInformation();
}

function type(id: string, value: string): void {
  byId<HTMLInputElement>(id).value = value;
}

function channelPatches() {
  return fixture.helix.sent.filter((request) => request.method === "PATCH" && request.url.pathname.endsWith("/channels"));
}

function saveButton(): HTMLButtonElement {
  return byId<HTMLButtonElement>("btn-save-stream-info");
}

test("a save sends the whole form as one change and reloads the form from Twitch", async () => {
  await loadedForm();
  type("stream-title", "  Late night Minecraft  ");
  byId<HTMLSelectElement>("stream-language").value = "fr";
  type("stream-game", " Minecraft ");
  type("stream-tags", "cozy chill");
  byId<HTMLInputElement>("classification-gambling").checked = true;
  byId<HTMLInputElement>("classification-sexual").checked = true;
  byId<HTMLSelectElement>("stream-is-branded").value = "1";

  await fixture.features.streamInfo.saveStreamInfo();

  expect(fixture.helix.twitch.requests("GET", "/games").map((request) => request.query.get("name"))).toEqual(["Minecraft"]);
  const patch = entryAt(channelPatches(), 0);
  expect(fixture.helix.queryOf(patch)).toEqual([["broadcaster_id", CHANNEL]]);
  // Not a partner: no delay at all.
  expect(patch.body).toEqual({
    title: "Late night Minecraft",
    broadcaster_language: "fr",
    game_id: "27471",
    tags: ["cozy", "chill"],
    content_classification_labels: LABEL_IDS.map((id) => ({ id, is_enabled: id === "Gambling" || id === "SexualThemes" })),
    is_branded_content: true,
  });
  expect(fixture.alerts).toEqual([SAVED]);
  expect(byId("stream-game-id").textContent).toBe("(GAME ID: 27471)");
  expect(byId<HTMLInputElement>("stream-tags").value).toBe("cozy, chill");
  expect(byId<HTMLInputElement>("stream-delay").disabled).toBe(true);
  expect(saveButton().textContent).toBe("SAVE STREAM INFO");
  expect(saveButton().disabled).toBe(false);
});

test("a channel language outside the seven offered is shown and kept by a save", async () => {
  fixture = await startPanelFixture();
  valueAt(fixture.helix.twitch.world.channels, CHANNEL).broadcaster_language = "it";
  await fixture.features.streamInfo.loadChannelInformation();
  expect(byId<HTMLSelectElement>("stream-language").value).toBe("it");

  await fixture.features.streamInfo.saveStreamInfo();
  expect(channelPatches()[0]?.body).toMatchObject({ broadcaster_language: "it" });
});

describe("checks that stop a save before anything is sent", () => {
  test.each([
    { title: "no stored credentials", signedIn: false, titleText: "Stream", game: "", alert: "Twitch credentials are not ready yet." },
    { title: "a blank title", signedIn: true, titleText: "   ", game: "", alert: "Stream title cannot be empty." },
    {
      title: "a category Twitch does not know",
      signedIn: true,
      titleText: "Stream",
      game: "Definitely Not A Game",
      alert: 'Twitch could not find a game/category named "Definitely Not A Game". Stream info was not saved.',
    },
  ])("$title", async ({ signedIn, titleText, game, alert }) => {
    fixture = await startPanelFixture({ signedIn });
    type("stream-title", titleText);
    type("stream-game", game);

    await fixture.features.streamInfo.saveStreamInfo();

    expect(fixture.alerts).toEqual([alert]);
    expect(channelPatches()).toEqual([]);
    expect(saveButton().textContent).toBe("SAVE STREAM INFO");
    expect(saveButton().disabled).toBe(false);
  });
});

describe("what the change carries", () => {
  test.each([
    {
      title: "words with spaces become tags",
      tags: "cozy chill gaming",
      game: "Just Chatting",
      sent: { tags: ["cozy", "chill", "gaming"], game_id: "509658" },
    },
    {
      title: "only the first ten of twelve tags",
      tags: "t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12",
      game: "Just Chatting",
      sent: { tags: ["t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"] },
    },
    { title: "empty pieces are dropped", tags: " a, , b ,", game: "Just Chatting", sent: { tags: ["a", "b"] } },
    { title: "an empty game name clears the category", tags: "", game: "   ", sent: { tags: [], game_id: "" } },
  ])("$title", async ({ tags, game, sent }) => {
    await loadedForm();
    type("stream-tags", tags);
    type("stream-game", game);
    await fixture.features.streamInfo.saveStreamInfo();
    expect(channelPatches()[0]?.body).toMatchObject(sent);
    expect(fixture.alerts).toEqual([SAVED]);
  });

  test("a list typed with commas is sent as typed, so Twitch's refusal of a tag with a space reaches the user", async () => {
    await loadedForm();
    type("stream-tags", "two words, third");
    await fixture.features.streamInfo.saveStreamInfo();
    expect(channelPatches()[0]?.body).toMatchObject({ tags: ["two words", "third"] });
    expect(byId<HTMLInputElement>("stream-tags").value).toBe("two words, third");
    expect(fixture.alerts).toEqual([
      'Twitch could not update your stream info: The tag "two words" is not valid: a tag has at most 25 characters and no spaces or special characters',
    ]);
  });

  test.each([
    { typed: "1200", sent: 900 },
    { typed: "15abc", sent: 15 },
    { typed: "abc", sent: 0 },
    { typed: "-5", sent: 0 },
    { typed: "45", sent: 45 },
  ])("a partner's delay field reading $typed is sent as $sent", async ({ typed, sent }) => {
    await loadedForm("partner");
    type("stream-delay", typed);
    await fixture.features.streamInfo.saveStreamInfo();
    expect(channelPatches()[0]?.body).toMatchObject({ delay: sent });
  });
});

describe("tags refused by Twitch's moderation check", () => {
  test("are dropped and the rest is sent again; the user is told which", async () => {
    await loadedForm();
    type("stream-tags", "cozy, badword, chill, SLUR2, gaming");
    fixture.helix.twitch.failNext({
      method: "PATCH",
      path: "/helix/channels",
      status: 400,
      message: "One or more tags failed a moderation check: [Badword, slur2]  ",
    });

    await fixture.features.streamInfo.saveStreamInfo();

    const first = entryAt(channelPatches(), 0);
    const second = entryAt(channelPatches(), 1);
    expect(channelPatches()).toHaveLength(2);
    expect(second.body).toEqual({ ...(first.body as object), tags: ["cozy", "chill", "gaming"] });
    expect(fixture.helix.twitch.world.channels[CHANNEL]?.tags).toEqual(["cozy", "chill", "gaming"]);
    expect(byId<HTMLInputElement>("stream-tags").value).toBe("cozy, chill, gaming");
    expect(fixture.alerts).toEqual(["Stream info saved, but Twitch rejected the tag(s): Badword, slur2"]);
  });

  test.each([
    { title: "a refusal that is not about tags", tags: "cozy", failure: { status: 400, message: "The ID in game_id is not valid" } },
    {
      title: "a moderation refusal naming tags the change did not carry",
      tags: "cozy, chill",
      failure: { status: 400, message: "Tags failed a moderation check: [other]" },
    },
    {
      title: "a moderation refusal without a trailing list",
      tags: "cozy",
      failure: { status: 400, message: "Tags failed a moderation check: [cozy] please retry" },
    },
    {
      title: "a moderation refusal of a change without tags",
      tags: "",
      failure: { status: 400, message: "Tags failed a moderation check: [cozy]" },
    },
    { title: "a refusal without a message", tags: "cozy", failure: { status: 500, body: "" } },
  ])("$title fails with Twitch's message and no second request", async ({ tags, failure }) => {
    await loadedForm();
    type("stream-tags", tags);
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/channels", ...failure });

    await fixture.features.streamInfo.saveStreamInfo();

    expect(channelPatches()).toHaveLength(1);
    const message = "message" in failure ? failure.message : "HTTP 500";
    expect(fixture.alerts).toEqual([`Twitch could not update your stream info: ${message}`]);
    expect(fixture.consoleLines.some((line) => line.startsWith("[StreamInfo] Unable to save stream info:"))).toBe(true);
    expect(saveButton().disabled).toBe(false);
  });

  test("a failing second attempt fails the save with its own message", async () => {
    await loadedForm();
    type("stream-tags", "cozy, badword");
    fixture.helix.twitch.failNext({
      method: "PATCH",
      path: "/helix/channels",
      status: 400,
      message: "Tags failed a moderation check: [badword]",
    });
    fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/channels", status: 503, message: "Service unavailable" });

    await fixture.features.streamInfo.saveStreamInfo();

    expect(channelPatches().map((request) => (request.body as { tags: string[] }).tags)).toEqual([["cozy", "badword"], ["cozy"]]);
    expect(fixture.alerts).toEqual(["Twitch could not update your stream info: Service unavailable"]);
  });
});

test("the save button reads UPDATING and stays disabled while the save runs", async () => {
  await loadedForm();
  wireDashboardControls(fixture.features);
  fixture.helix.twitch.failNext({ method: "PATCH", path: "/helix/channels", delayMs: 150 });

  saveButton().click();
  await until(() => channelPatches().length === 1);
  expect(saveButton().textContent).toBe("UPDATING");
  expect(saveButton().disabled).toBe(true);

  await until(() => fixture.alerts.length === 1);
  expect(fixture.alerts).toEqual([SAVED]);
  expect(saveButton().textContent).toBe("SAVE STREAM INFO");
  expect(saveButton().disabled).toBe(false);
});

describe("on a channel the user moderates", () => {
  const ONLY_BROADCASTER = "Only the broadcaster can change this";
  const saveState = () => {
    const button = saveButton();
    return { disabled: button.disabled, title: button.title, description: button.getAttribute("aria-description") };
  };
  const title = () => byId<HTMLInputElement>("stream-title").value;

  test("the form shows the channel, SAVE is refused with the reason, and nothing is sent", async () => {
    fixture = await startPanelFixture();
    await signInAsModerator(fixture.helix.twitch.world);
    await fixture.features.streamInfo.loadChannelInformation();
    expect(title()).toBe("Chill stream");
    expect(saveState()).toEqual({ disabled: true, title: ONLY_BROADCASTER, description: ONLY_BROADCASTER });

    await fixture.features.streamInfo.saveStreamInfo();
    expect(channelPatches()).toEqual([]);
    expect(fixture.alerts).toEqual([`${ONLY_BROADCASTER}.`]);
    expect(saveState().disabled).toBe(true);
  });

  test("a channel switch loads the new channel into the form, and SAVE follows who may save there", async () => {
    await loadedForm();
    pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    // Every dashboard refresh, the switch's own included, shows the stream preview.
    await fixture.features.streamInfo.showCachedStreamInfo();
    await until(() => title() === "Speedruns");
    expect(saveState()).toEqual({ disabled: true, title: ONLY_BROADCASTER, description: ONLY_BROADCASTER });

    pageState.appMode = { mode: "streamer", targetBroadcasterId: null, targetChannelName: null };
    const shown = fixture.features.streamInfo.showCachedStreamInfo();
    // Until the own channel's information is back, the form still holds the other channel's.
    expect(saveState().disabled).toBe(true);
    await shown;
    await until(() => title() === "Chill stream");
    expect(saveState()).toEqual({ disabled: false, title: "", description: null });
    expect(fixture.helix.twitch.requests("GET", "/channels").map((request) => request.query.get("broadcaster_id"))).toEqual([
      CHANNEL,
      "3001",
      CHANNEL,
    ]);
  });
});
