// Fixtures of the roster tests: the real dashboard markup, the real SQLite settings store with
// the fake Twitch's credentials saved in it, and the Helix client pointed at the fake Twitch
// through a `fetch` that can hold answers back, so a test decides which of two overlapping
// refreshes arrives last. Cards are read back as plain records of what a user sees.

import { forgetShieldModeForTests } from "../../pages/dashboard/chatModes/shieldMode";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import { resetPageState } from "../../pages/dashboard/page/pageState";
import { resetMemberMarkersForTests } from "../../pages/dashboard/roster/memberMarkers";
import { wireDashboardControls } from "../../pages/dashboard/wireDashboardControls";
import { wireDashboard, type WiredDashboard } from "../../pages/dashboard/wiring";
import { installHelixTransport } from "../../pages/twitch/helixTransport";
import { saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { collectingChatDock } from "./dashboardPanelFixtures";
import { createFakeClock, loadPage, type FakeClock } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

export type FakeTwitch = Awaited<ReturnType<typeof startFakeTwitch>>;

export interface RosterFixture {
  twitch: FakeTwitch;
  host: SqliteHost;
  clock: FakeClock;
  // The page as the entry module wires it, with a chat dock that collects its notices.
  features: WiredDashboard;
  notices: string[];
  // Every text the status line showed, in order.
  statusTexts: string[];
  // From now on, answers to Helix reads (not the stream read) wait until `releaseHeld`.
  holdReads(): void;
  // Later answers pass again; those already held stay held.
  stopHolding(): void;
  heldCount(): number;
  releaseHeld(): void;
  close(): Promise<void>;
}

export async function startRosterFixture(): Promise<RosterFixture> {
  const twitch = await startFakeTwitch();
  loadPage("index.html");
  resetPageState();
  resetMemberMarkersForTests();
  forgetShieldModeForTests();
  const clock = createFakeClock(1_765_000_000_000);
  setClockForTests(clock.clock);
  const host = (await openTestStore("open")) as SqliteHost;
  await saveTwitchCredentials({
    clientId: "testclientid0123456789abcdefgh",
    accessToken: "test-access-token",
    refreshToken: "test-refresh-token",
    broadcasterId: "1000",
    broadcasterName: "Streamer",
    expiresAt: 0,
  });

  let holding = false;
  const held: Array<() => void> = [];
  const gatedFetch = async (input: string, init?: RequestInit): Promise<Response> => {
    const hold = holding && !new URL(input).pathname.endsWith("/streams");
    const response = await fetch(input, init);
    if (hold) await new Promise<void>((release) => held.push(release));
    return response;
  };
  installHelixTransport({ helixUrl: twitch.helixUrl, identityUrl: twitch.identityUrl, fetch: gatedFetch });

  const notices: string[] = [];
  const features = wireDashboard({ chatDock: collectingChatDock(notices) });
  wireDashboardControls(features);

  const statusTexts: string[] = [];
  const statusLine = document.getElementById("status-server")!;
  const observer = new MutationObserver(() => statusTexts.push(statusLine.textContent ?? ""));
  observer.observe(statusLine, { childList: true, characterData: true, subtree: true });

  return {
    twitch,
    host,
    clock,
    features,
    notices,
    statusTexts,
    holdReads: () => void (holding = true),
    stopHolding: () => void (holding = false),
    heldCount: () => held.length,
    releaseHeld() {
      holding = false;
      for (const release of held.splice(0)) release();
    },
    async close() {
      observer.disconnect();
      installHelixTransport(null);
      setClockForTests(null);
      closeTestStore();
      await twitch.close();
    },
  };
}

export interface CardView {
  name: string;
  classes: string;
  label: string | null;
  markers: Array<[string, string]>;
  buttons: Array<{ label: string; action: string | null; disabled: boolean; title: string }>;
}

export function cardsOf(gridId: string): CardView[] {
  const grid = document.getElementById(gridId)!;
  return [...grid.querySelectorAll<HTMLElement>("article")].map((card) => ({
    name: card.querySelector(".member-name")?.textContent ?? "",
    classes: card.className,
    label: card.querySelector(".streamer-label")?.textContent ?? null,
    markers: [...card.querySelectorAll<HTMLElement>(".member-badge")].map(
      (badge) => [badge.textContent ?? "", badge.title] as [string, string],
    ),
    // The action buttons; the name that opens the user card is the card's name, not an action.
    buttons: [...card.querySelectorAll<HTMLButtonElement>("button:not(.member-name-button)")].map((button) => ({
      label: button.textContent ?? "",
      action: button.dataset.memberAction ?? null,
      disabled: button.disabled,
      title: button.title,
    })),
  }));
}

export function namesOf(gridId: string): string[] {
  return cardsOf(gridId).map((card) => card.name.replace(/^• /, ""));
}

export function textOf(id: string): string {
  return document.getElementById(id)?.textContent ?? "";
}

export function actionButton(name: string, action: string): HTMLButtonElement {
  const button = [...document.querySelectorAll<HTMLButtonElement>(`button[data-member-action="${action}"]`)].find(
    (candidate) => candidate.dataset.userName === name,
  );
  if (!button) throw new Error(`No ${action} button for ${name}`);
  return button;
}
