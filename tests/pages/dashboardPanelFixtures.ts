// The MAIN view's chat-mode panel and the STREAM INFO view in the real page markup, with a
// real SQLite settings store behind the fake host, stored credentials of the fake's broadcaster
// and the Helix client pointed at the fake Twitch. Dock notices and alerts are collected so a
// test can read what the user was told.

import { vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import type { ChatDockFeature } from "../../pages/dashboard/features";
import { wireDashboard, type WiredDashboard } from "../../pages/dashboard/wiring";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { resetStreamInfoChannelForTests } from "../../pages/dashboard/streamInfo/saveAvailability";
import { forgetShieldModeForTests } from "../../pages/dashboard/chatModes/shieldMode";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { CHANNEL, CLIENT_ID, startHelixFixture, TOKEN, type HelixFixture } from "./helixFixtures";
import { answerDialogs } from "./dialogFixtures";
import { createFakeClock, loadPage, type FakeClock } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

export { CHANNEL, CLIENT_ID, TOKEN };

export interface PanelFixture {
  helix: HelixFixture;
  host: SqliteHost;
  clock: FakeClock;
  // The page as the entry module wires it, with a chat dock that collects its notices.
  features: WiredDashboard;
  notices: string[];
  alerts: string[];
  consoleLines: string[];
  close(): Promise<void>;
}

export async function startPanelFixture(options: { signedIn?: boolean } = {}): Promise<PanelFixture> {
  loadPage("index.html");
  resetPageState();
  resetStreamInfoChannelForTests();
  forgetShieldModeForTests();
  const clock = createFakeClock(Date.parse("2026-12-15T18:30:00Z"));
  setClockForTests(clock.clock);
  const host = await openTestStore("open");
  if (!host) throw new Error("the test store did not open");
  if (options.signedIn ?? true) {
    await saveTwitchCredentials({ clientId: CLIENT_ID, accessToken: TOKEN, broadcasterId: CHANNEL, broadcasterName: "streamer" });
  }
  pageState.credentials = await loadTwitchCredentials();
  const helix = await startHelixFixture();

  const notices: string[] = [];
  const features = wireDashboard({ chatDock: collectingChatDock(notices) });

  // What the page's own notices said; each is closed with its OK button.
  const alerts = answerDialogs().notices;
  const consoleLines: string[] = [];
  for (const method of ["log", "info", "warn", "error"] as const) {
    vi.spyOn(console, method).mockImplementation((...parts: unknown[]) => void consoleLines.push(parts.map(String).join(" ")));
  }

  return {
    helix,
    host,
    clock,
    features,
    notices,
    alerts,
    consoleLines,
    async close() {
      await helix.close();
      closeTestStore();
      setClockForTests(null);
    },
  };
}

// Partner channels may set a stream delay; the fake's broadcaster starts as an affiliate.
export function setBroadcasterType(fixture: PanelFixture, type: string): void {
  const user = fixture.helix.twitch.world.users.find((entry) => entry.id === CHANNEL);
  if (!user) throw new Error("the fake has no broadcaster");
  user.broadcaster_type = type;
}

// Waits (on real timers: the fake Twitch answers on its own) until the check holds.
export async function until(check: () => boolean, timeoutMs = 3000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error("condition not reached in time");
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A chat dock that only keeps the notices posted to it.
export function collectingChatDock(notices: string[]): ChatDockFeature {
  return {
    registerChatEventHandlers: () => {},
    setChatChannelLabel: () => {},
    postDockNotice: (text) => void notices.push(text),
    showChannelChat: async () => {},
    loadHeldMessages: async () => {},
    submitChatMessage: () => {},
    clearChatPreview: () => {},
  };
}
