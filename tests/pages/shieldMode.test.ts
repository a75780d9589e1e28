// Shield Mode beside the chat modes, against the fake Twitch over real HTTP: the switch shows
// what Twitch reports and follows its notifications, turning it off asks first, and PANIC turns
// it on as its last step when the streamer chose so.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { forgetShieldModeForTests, PANIC_SHIELD_SETTING, SHIELD_OFF_QUESTION } from "../../pages/dashboard/chatModes/shieldMode";
import { getSetting } from "../../pages/store/settingsStore";
import { clearEventSubHandlersForTests, dispatchNotification } from "../../pages/twitch/eventSubHandlers";
import { fetchChatSettings } from "../../pages/twitch/helixApi";
import { answerDialogs } from "./dialogFixtures";
import { CHANNEL, CLIENT_ID, startPanelFixture, TOKEN, until, type PanelFixture } from "./dashboardPanelFixtures";

let fixture: PanelFixture;

beforeEach(async () => {
  clearEventSubHandlersForTests();
  forgetShieldModeForTests();
  fixture = await startPanelFixture();
});

afterEach(async () => {
  await fixture.close();
  clearEventSubHandlersForTests();
});

const shield = () => document.getElementById("btn-shield-mode") as HTMLButtonElement;
const shown = () => `${shield().textContent} aria-checked=${shield().getAttribute("aria-checked")}`;
const choice = () => document.getElementById("panic-shield-mode") as HTMLInputElement;
const shieldWrites = () =>
  fixture.helix.sent.filter((request) => request.method === "PUT" && request.url.pathname.endsWith("/moderation/shield_mode"));
const settingsWrites = () =>
  fixture.helix.sent.filter((request) => request.method === "PATCH" && request.url.pathname.endsWith("/chat/settings"));

// The channel's chat settings arrive as a dashboard refresh brings them; Shield Mode is read beside.
async function settingsArrive(): Promise<void> {
  const read = await fetchChatSettings(CLIENT_ID, TOKEN, CHANNEL, CHANNEL);
  fixture.features.chatModes.applyChatSettings(read!);
}

describe("Shield Mode", () => {
  test("the switch shows what Twitch reports, once per channel, and follows Twitch's notifications", async () => {
    fixture.helix.twitch.world.shieldMode[CHANNEL] = { is_active: true, moderator_id: "2001", last_activated_at: "2026-12-15T18:00:00Z" };
    expect(shown()).toBe("Shield Mode: OFF aria-checked=false");
    await settingsArrive();
    await until(() => shown() === "Shield Mode: ON aria-checked=true");
    await settingsArrive();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.helix.sent.filter((request) => request.url.pathname.endsWith("/moderation/shield_mode"))).toHaveLength(1);

    // Another moderator turns it off elsewhere; another channel's notice changes nothing.
    dispatchNotification("channel.shield_mode.end", { broadcaster_user_id: "3001", moderator_user_name: "Someone" });
    expect(shown()).toBe("Shield Mode: ON aria-checked=true");
    dispatchNotification("channel.shield_mode.end", { broadcaster_user_id: CHANNEL, moderator_user_name: "ModMaria" });
    expect(shown()).toBe("Shield Mode: OFF aria-checked=false");
  });

  test("on at once; off only after the question says yes, and Twitch's refusal is shown", async () => {
    await settingsArrive();
    void fixture.features.chatModes.toggleShieldMode();
    await until(() => shown() === "Shield Mode: ON aria-checked=true");
    expect(shieldWrites().map((request) => [Object.fromEntries(request.url.searchParams), request.body])).toEqual([
      [{ broadcaster_id: CHANNEL, moderator_id: CHANNEL }, { is_active: true }],
    ]);

    const no = answerDialogs({ notices: fixture.alerts, answer: false });
    void fixture.features.chatModes.toggleShieldMode();
    await until(() => no.questions.length === 1);
    expect(no.questions).toEqual([SHIELD_OFF_QUESTION]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(shieldWrites()).toHaveLength(1);

    const yes = answerDialogs({ notices: fixture.alerts, answer: true });
    fixture.helix.twitch.failNext({
      method: "PUT",
      path: "/helix/moderation/shield_mode",
      status: 403,
      message: "The user is not a moderator",
    });
    void fixture.features.chatModes.toggleShieldMode();
    await until(() => yes.notices.length === 1);
    expect(yes.notices).toEqual(["Twitch could not turn off Shield Mode: The user is not a moderator"]);
    expect(shown()).toBe("Shield Mode: ON aria-checked=true");
    expect(shield().disabled).toBe(false);
  });

  test.each([
    { chosen: true, writes: [{ is_active: true }], after: "Shield Mode: ON aria-checked=true" },
    { chosen: false, writes: [], after: "Shield Mode: OFF aria-checked=false" },
  ])("PANIC with 'also Shield Mode' $chosen locks the chat first, then Shield Mode only when chosen", async ({ chosen, writes, after }) => {
    await settingsArrive();
    await until(() => fixture.helix.sent.some((request) => request.url.pathname.endsWith("/moderation/shield_mode")));
    choice().checked = chosen;
    await fixture.features.chatModes.storePanicShieldChoice();
    await fixture.features.chatModes.toggleChatMode("PANIC");
    expect(settingsWrites()).toHaveLength(1);
    expect(shieldWrites().map((request) => request.body)).toEqual(writes);
    // The chat is locked before Shield Mode is asked for.
    if (chosen) expect(fixture.helix.sent.indexOf(shieldWrites()[0]!)).toBeGreaterThan(fixture.helix.sent.indexOf(settingsWrites()[0]!));
    expect(shown()).toBe(after);
    // The choice is the streamer's, kept across restarts.
    expect(await getSetting(PANIC_SHIELD_SETTING)).toBe(chosen ? "1" : "0");
  });

  test("a refused Shield Mode still leaves PANIC's chat lock in place and says why", async () => {
    await settingsArrive();
    choice().checked = true;
    await fixture.features.chatModes.storePanicShieldChoice();
    fixture.helix.twitch.failNext({
      method: "PUT",
      path: "/helix/moderation/shield_mode",
      status: 401,
      message: "Missing scope: moderator:manage:shield_mode",
    });
    await fixture.features.chatModes.toggleChatMode("PANIC");
    await until(() => fixture.alerts.length === 1);
    expect(fixture.alerts).toEqual(["Twitch could not turn on Shield Mode: Missing scope: moderator:manage:shield_mode"]);
    expect(fixture.notices).toEqual(["Panic mode engaged — chat locked down."]);
    expect(document.querySelector(".panic-button")!.textContent).toBe("PANIC OFF");
  });
});
