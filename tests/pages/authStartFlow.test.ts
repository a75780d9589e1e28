import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { installHost } from "../../pages/shell/bridge";
import { startTwitchOAuthFlow } from "../../pages/twitch/authorizationFlow";
import { getSetting } from "../../pages/store/settingsStore";
import { closeAuthHost, captureOutput, openAuthHost, type AuthHost } from "./authFixtures";
import { createFakeClock } from "./pageFixtures";
import { closeTestStore, openTestStore } from "./storeFixtures";

const SCOPES_ENCODED = [
  "channel%3Amanage%3Amoderators",
  "channel%3Amanage%3Avips",
  "channel%3Aread%3Avips",
  "channel%3Amanage%3Araids",
  "channel%3Aread%3Asubscriptions",
  "channel%3Amanage%3Abroadcast",
  "moderator%3Aread%3Achatters",
  "moderator%3Aread%3Afollowers",
  "moderator%3Aread%3Achat_settings",
  "moderator%3Amanage%3Achat_settings",
  "moderator%3Amanage%3Abanned_users",
  "channel%3Amoderate",
  "user%3Aread%3Amoderated_channels",
  "user%3Aread%3Achat",
  "user%3Abot",
  "channel%3Abot",
  "user%3Awrite%3Achat",
  "moderator%3Amanage%3Achat_messages",
  "moderator%3Amanage%3Awarnings",
  "moderator%3Amanage%3Aautomod",
  "moderator%3Aread%3Amoderators",
  "moderator%3Aread%3Ablocked_terms",
  "moderator%3Aread%3Aunban_requests",
  "moderator%3Aread%3Avips",
  "moderator%3Amanage%3Aunban_requests",
  "moderator%3Amanage%3Ashield_mode",
  "moderator%3Amanage%3Ablocked_terms",
].join("%20");

function expectedAddress(identityUrl: string, clientId: string, state: string): string {
  return (
    `${identityUrl}/oauth2/authorize?client_id=${clientId}` +
    "&redirect_uri=http%3A%2F%2Flocalhost%3A1420%2Fauth-callback&response_type=code" +
    `&scope=${SCOPES_ENCODED}&state=${state}`
  );
}

describe("starting an authorization inside the application", () => {
  let host: AuthHost;
  const clock = createFakeClock(1_765_000_000_000);

  beforeEach(async () => {
    resetEventsForTests();
    setClockForTests(clock.clock);
    host = await openAuthHost();
  });
  afterEach(() => {
    setClockForTests(null);
    closeAuthHost();
  });

  test("opens Twitch's authorization page with the full scope list and a fresh state each time, replacing the earlier window", async () => {
    const output = captureOutput();
    await startTwitchOAuthFlow("  client one ");
    const firstState = await getSetting("twitch_oauth_state");
    clock.advance(5);
    await startTwitchOAuthFlow("client one");
    const secondState = await getSetting("twitch_oauth_state");

    expect(firstState).toMatch(/^[0-9a-f-]{36}$/);
    expect(secondState).toMatch(/^[0-9a-f-]{36}$/);
    expect(secondState).not.toBe(firstState);

    const identityUrl = host.host.build.twitchIdentityUrl;
    expect(host.created.map((w) => w.url)).toEqual([
      expectedAddress(identityUrl, "client%20one", firstState),
      expectedAddress(identityUrl, "client%20one", secondState),
    ]);
    expect(host.created[0]).toMatchObject({
      label: "twitch-auth-1765000000000",
      title: "Twitch Authorization",
      width: 600,
      height: 750,
      center: true,
      resizable: true,
    });
    // The second start closed the first one's window: one authorization window is left.
    expect(host.closed).toEqual(["twitch-auth-1765000000000"]);
    expect(host.windows.map((w) => w.label)).toEqual(["main", "twitch-auth-1765000000005"]);
    expect(output.lines).toContain(
      "[OAuth] Launching Twitch auth popup with Client ID: client one and Redirect URI: http://localhost:1420/auth-callback",
    );
  });

  test.each([
    { title: "the shell's text", failure: "Window label already in use", message: "Window label already in use" },
    { title: "a general text when the shell gives none", failure: "", message: "Failed to open the Twitch authorization window." },
  ])("a window that cannot be created fails with $title", async ({ failure, message }) => {
    captureOutput();
    host.failWindowCreation(failure);
    await expect(startTwitchOAuthFlow("client")).rejects.toThrow(message);
    expect(console.warn).toHaveBeenCalled();
  });

  test("without a client ID nothing is stored or opened", async () => {
    await expect(startTwitchOAuthFlow("   ")).rejects.toThrow("Please enter a Twitch Client ID first.");
    expect(await getSetting("twitch_oauth_state")).toBe("");
    expect(host.created).toEqual([]);
  });
});

describe("starting an authorization in a plain browser", () => {
  beforeEach(async () => {
    installHost(null);
    await openTestStore("fallback");
  });
  afterEach(() => closeTestStore());

  test("opens a centred popup named for the flow", async () => {
    captureOutput();
    const open = vi.spyOn(window, "open").mockReturnValue({} as Window);
    await startTwitchOAuthFlow("client");

    expect(open).toHaveBeenCalledTimes(1);
    const [address, name, features] = open.mock.calls[0]!;
    expect(String(address)).toMatch(/^https:\/\/id\.twitch\.tv\/oauth2\/authorize\?client_id=client&/);
    expect(name).toBe("twitch_oauth_popup");
    const left = window.screenX + (window.outerWidth - 600) / 2;
    const top = window.screenY + (window.outerHeight - 750) / 2;
    expect(features).toBe(`width=600,height=750,left=${left},top=${top},scrollbars=yes,status=yes`);
  });
});
