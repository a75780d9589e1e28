// A chat dock on the real dashboard markup, storing into real SQLite through the fake host and
// talking to the fake Twitch over real HTTP and WebSocket. Frames are real timers, so bursts
// are grouped the way a page groups them.

import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { createChatDock, type ChatDock, type ChatDockOptions } from "../../pages/dashboard/chatDock/chatDockFeature";
import { forgetKnownRiskDatesForTests } from "../../pages/dashboard/chatDock/computeRiskHint";
import type { ChatFeedMessage } from "../../pages/chatView/chatFeed";
import { saveChatMessages, type ChatMessageRow, type ChatMessageToSave } from "../../pages/store/chatHistoryStore";
import {
  clearEventSubHandlersForTests,
  onAutomodHold,
  onAutomodUpdate,
  onModerationAction,
  onChatMessage,
  onChatMessageDelete,
} from "../../pages/twitch/eventSubHandlers";
import { startEventSub, stopEventSub } from "../../pages/twitch/eventSubSession";
import { setEventSubActingUser } from "../../pages/twitch/eventSubSubscriptions";
import { resetEventSubStateForTests } from "../../pages/twitch/eventSubState";
import { emptyTwitchCredentials, type TwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { loadPage } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

export const CHANNEL = "1000";
export const EMOTE_BASE = "https://emotes.example.test";

export interface DockFixture {
  twitch: FakeTwitch;
  host: SqliteHost;
  dock: ChatDock;
  feed: ChatFeedMessage[];
  // Posts something on the chat feed as another page would.
  postFromOtherPage(data: unknown): void;
  alerts: string[];
  saveCalls: number[];
  frames: { count: number };
  credentials: TwitchCredentials;
  list(): HTMLElement;
  shownTexts(): string[];
  storedRows(channel?: string): ChatMessageRow[];
  // Starts the EventSub session of the dock's channel and waits for its subscriptions (eleven on
  // the user's own channel; on a moderated one `channel.moderate` stands for `channel.ban` and
  // `channel.unban`, which need the broadcaster's own token: nine).
  connect(channel?: string, subscriptions?: number): Promise<void>;
  // Sends chat notifications and waits until the dock has handled them.
  push(type: string, event: Record<string, unknown>): Promise<void>;
  close(): Promise<void>;
}

export async function startDockFixture(
  overrides: Partial<ChatDockOptions> = {},
  world?: (twitch: FakeTwitch) => void,
): Promise<DockFixture> {
  const twitch = await startFakeTwitch();
  world?.(twitch);
  // Each test's world is new; dates a previous test's page learnt must not carry over.
  forgetKnownRiskDatesForTests();
  const host = (await openTestStore("open"))!;
  host.host.build.twitchHelixUrl = twitch.helixUrl;
  host.host.build.twitchEventSubUrl = twitch.eventSubUrl;
  host.host.build.twitchEmoteUrl = EMOTE_BASE;
  loadPage("index.html");

  const credentials: TwitchCredentials = {
    ...emptyTwitchCredentials(),
    clientId: "testclientid0123456789abcdefgh",
    accessToken: "test-access-token",
    broadcasterId: CHANNEL,
    broadcasterName: "Streamer",
  };
  const feed: ChatFeedMessage[] = [];
  const feedListeners: Array<(data: unknown) => void> = [];
  const alerts: string[] = [];
  const saveCalls: number[] = [];
  const frames = { count: 0 };
  const dock = createChatDock({
    loadCredentials: async () => ({ ...credentials }),
    riskCredentials: () => credentials,
    postToFeed: (message) => void feed.push(message),
    listenToFeed: (handler) => {
      feedListeners.push(handler);
      return () => feedListeners.splice(feedListeners.indexOf(handler), 1);
    },
    alert: (text) => void alerts.push(text),
    saveMessages: (messages: ChatMessageToSave[]) => {
      saveCalls.push(messages.length);
      return saveChatMessages(messages);
    },
    scheduleFrame: (callback) => {
      setTimeout(() => {
        frames.count++;
        callback();
      }, 16);
    },
    ...overrides,
  });
  clearEventSubHandlersForTests();
  dock.registerChatEventHandlers();

  const fixture: DockFixture = {
    twitch,
    host,
    dock,
    feed,
    postFromOtherPage: (data) => feedListeners.forEach((listener) => listener(data)),
    alerts,
    saveCalls,
    frames,
    credentials,
    list: () => document.getElementById("mirvak-chat-message-list")!,
    shownTexts: () => [...fixture.list().children].map((element) => element.textContent ?? ""),
    storedRows: (channel = CHANNEL) =>
      host
        .inspect()
        .prepare("SELECT * FROM chat_messages WHERE broadcaster_id = ? ORDER BY id")
        .all(channel) as unknown as ChatMessageRow[],
    async connect(channel = CHANNEL, subscriptions = 11) {
      // Twitch wants the token's own user in the conditions, also on a moderated channel.
      setEventSubActingUser(credentials.broadcasterId);
      startEventSub({ clientId: credentials.clientId, accessToken: credentials.accessToken, broadcasterId: channel });
      await twitch.waitFor(() => twitch.eventSub.sessions.at(-1)?.subscriptions.length === subscriptions || null, {
        what: `${subscriptions} subscriptions`,
      });
    },
    async push(type, event) {
      const before = handledCount();
      const sent = twitch.eventSub.sendNotification(type, event);
      if (sent === 0) throw new Error(`no session is subscribed to ${type}`);
      await twitch.waitFor(() => handledCount() > before || null, { what: `${type} handled` });
      await dock.arrivalsDone();
    },
    async close() {
      stopEventSub();
      resetEventSubStateForTests();
      clearEventSubHandlersForTests();
      await dock.arrivalsDone();
      closeTestStore();
      await twitch.close();
    },
  };
  // Notifications the page's session has received, counted after the dock's own handlers.
  let handled = 0;
  const handledCount = () => handled;
  for (const register of [onChatMessage, onChatMessageDelete, onAutomodHold, onAutomodUpdate, onModerationAction]) {
    register(() => void handled++);
  }
  return fixture;
}

export async function until(check: () => boolean, what = "condition", timeoutMs = 5000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}
