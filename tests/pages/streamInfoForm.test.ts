// The STREAM INFO form as loaded from the fake Twitch: every field, the partner-only delay, the
// two shapes Twitch uses for classification labels, hostile texts kept as text, a failed read
// that leaves the form alone, and the tag field's normalisation when it loses focus.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { normalizeTags } from "../../pages/dashboard/streamInfo/streamTags";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { CHANNEL, setBroadcasterType, startPanelFixture, type PanelFixture } from "./dashboardPanelFixtures";
import { byId, valueAt } from "./pageFixtures";

let fixture: PanelFixture;
beforeEach(async () => {
  fixture = await startPanelFixture();
});
afterEach(async () => {
  await fixture.close();
});

const CLASSIFICATION_BOXES = ["politics", "drugs", "gambling", "profanity", "sexual", "violent"];

function form() {
  const value = (id: string) => byId<HTMLInputElement>(id).value;
  return {
    title: value("stream-title"),
    language: value("stream-language"),
    game: value("stream-game"),
    gameId: byId("stream-game-id").textContent,
    tags: value("stream-tags"),
    delay: value("stream-delay"),
    delayEnabled: !byId<HTMLInputElement>("stream-delay").disabled,
    delayNote: byId("stream-delay-note").textContent,
    checked: CLASSIFICATION_BOXES.filter((box) => byId<HTMLInputElement>(`classification-${box}`).checked),
    branded: value("stream-is-branded"),
  };
}

function setChannel(changes: Record<string, unknown>): void {
  Object.assign(valueAt(fixture.helix.twitch.world.channels, CHANNEL), changes);
}

describe("loading the form", () => {
  test("fills every field of an affiliate channel, with the delay locked", async () => {
    setChannel({
      title: "Chill stream",
      broadcaster_language: "de",
      tags: ["English", "Cozy"],
      delay: 0,
      content_classification_labels: ["Gambling", "ViolentGraphic"],
      is_branded_content: true,
    });
    // The connection check hands over to the form through this hook.
    await fixture.features.streamInfo.loadChannelInformation();
    expect(form()).toEqual({
      title: "Chill stream",
      language: "de",
      game: "Just Chatting",
      gameId: "(GAME ID: 509658)",
      tags: "English, Cozy",
      delay: "0",
      delayEnabled: false,
      delayNote: "(Partner channels only)",
      checked: ["gambling", "violent"],
      branded: "1",
    });
    const users = fixture.helix.twitch.requests("GET", "/users");
    expect(users.map((request) => request.query.get("login"))).toEqual(["streamer"]);
  });

  test("a partner channel gets an editable delay, and label objects count only when enabled", async () => {
    setBroadcasterType(fixture, "partner");
    setChannel({
      delay: 30,
      game_id: "",
      game_name: "",
      content_classification_labels: [
        { id: "DrugsIntoxication", is_enabled: true },
        { id: "SexualThemes", is_enabled: false },
        "DebatedSocialIssuesAndPolitics",
      ],
    });
    await fixture.features.streamInfo.loadChannelInformation();
    expect(form()).toMatchObject({
      delay: "30",
      delayEnabled: true,
      delayNote: "(in seconds)",
      game: "",
      gameId: "(GAME ID: -)",
      checked: ["politics", "drugs"],
    });
  });

  test("missing fields fall back to English, no delay and no branding", async () => {
    const channel = fixture.helix.twitch.world.channels[CHANNEL] as Record<string, unknown>;
    for (const name of ["broadcaster_language", "delay", "is_branded_content", "tags", "title"]) delete channel[name];
    byId<HTMLSelectElement>("stream-language").value = "ko";
    byId<HTMLSelectElement>("stream-is-branded").value = "1";
    await fixture.features.streamInfo.loadChannelInformation();
    expect(form()).toMatchObject({ title: "", language: "en", tags: "", delay: "0", branded: "0" });
  });

  test("hostile title, category and tags stay text in the fields", async () => {
    const hostile = '<img src=x onerror="window.hacked=1">';
    setChannel({ title: hostile, game_name: `</span>${hostile}`, game_id: '"><b>1</b>', tags: ["<script>alert(1)</script>", "ok"] });
    const elementsBefore = document.querySelectorAll("*").length;

    await fixture.features.streamInfo.loadChannelInformation();

    expect(form()).toMatchObject({
      title: hostile,
      game: `</span>${hostile}`,
      gameId: '(GAME ID: "><b>1</b>)',
      tags: "<script>alert(1)</script>, ok",
    });
    expect(document.querySelectorAll("*").length).toBe(elementsBefore);
    expect(document.querySelector("#view-stream img:not(#stream-thumbnail), #view-stream b, #view-stream script")).toBeNull();
  });

  test("a failed read leaves what the form showed", async () => {
    byId<HTMLInputElement>("stream-title").value = "typed by the user";
    fixture.helix.twitch.failNext({ method: "GET", path: "/helix/channels", status: 500, message: "Internal Server Error" });
    await fixture.features.streamInfo.loadChannelInformation();
    expect(form().title).toBe("typed by the user");
    expect(fixture.consoleLines.some((line) => line.startsWith("[TwitchAPI] fetchChannelInformation failed:"))).toBe(true);
  });
});

describe("tag normalisation", () => {
  test.each([
    { title: "words typed with spaces become a list", typed: "  cozy   chill gaming ", shown: "cozy, chill, gaming" },
    { title: "a text with a comma stays as typed", typed: "two words, third", shown: "two words, third" },
    { title: "a single word stays", typed: "speedrun", shown: "speedrun" },
    { title: "blank becomes empty", typed: "   ", shown: "" },
  ])("$title", ({ typed, shown }) => {
    expect(normalizeTags(typed)).toBe(shown);
  });

  test("the field shows the normalised text when it loses focus", () => {
    wireDashboardControls(fixture.features);
    const field = byId<HTMLInputElement>("stream-tags");
    field.value = "cozy chill gaming";
    field.dispatchEvent(new FocusEvent("blur"));
    expect(field.value).toBe("cozy, chill, gaming");
  });
});
