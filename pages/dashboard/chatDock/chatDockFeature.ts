// The chat dock: the working channel's live chat beside the dashboard, its history, notices,
// composer, row moderation, held messages and risk hints. Everything it shows goes on to the
// chat window over the chat feed.

import { getBuildValues } from "../../shell/buildValues";
import { getClock } from "../../shell/clock";
import {
  clearChatHistory,
  loadChatHistory,
  markChatMessageDeletedByMessageId,
  saveChatMessages,
  type ChatMessageFields,
  type ChatMessageRow,
  type ChatMessageToSave,
} from "../../store/chatHistoryStore";
import {
  onAutomodHold,
  onAutomodUpdate,
  onChannelBan,
  onChannelUnban,
  onChatMessage,
  onChatMessageDelete,
  type EventSubEvent,
} from "../../twitch/eventSubHandlers";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { pageState } from "../page/pageState";
import { bannedUserName, eventText, moderatorName, rowFromChatEvent } from "./chatEventRows";
import { openChatFeed, type PostToChatFeed } from "../../chatView/chatFeed";
import { createChatComposer } from "../../chatView/chatComposer";
import { attachRiskHint, CHAT_LIST_LIMIT, chatMessageList, markRowsDeleted, trimAndScroll } from "../../chatView/chatList";
import type { DockContext } from "../../chatView/dockContext";
import { renderChatRow, renderDockNotice } from "../../chatView/renderChatRow";
import { createRowModeration } from "../../chatView/rowModeration";
import { playTestBeep } from "../../chatView/testBeep";
import { computeRiskHint } from "./computeRiskHint";
import { createFrameBatcher, nextFrame, type ScheduleFrame } from "./frameBatches";
import { createHeldMessages } from "./heldMessages";

// Message rows and notices together; the oldest go first.
export const DOCK_LIST_LIMIT = CHAT_LIST_LIMIT;
// Twitch may deliver a notification twice around a reconnect; this many recent message ids
// are remembered so the second copy is neither stored nor shown.
const REMEMBERED_MESSAGE_IDS = 2000;

export interface ChatDockOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
  // The credentials the risk hints look up with. Read per message, so the caller's copy in
  // memory rather than the credential store.
  riskCredentials: () => TwitchCredentials | Promise<TwitchCredentials>;
  saveMessages: (messages: ChatMessageToSave[]) => Promise<ChatMessageRow[]>;
  scheduleFrame: ScheduleFrame;
  postToFeed: PostToChatFeed;
  alert: (text: string) => void;
  emoteBaseUrl: () => string;
  // The short tone CLEAR CHAT plays.
  playTestTone: () => unknown;
}

export interface ChatDock {
  registerChatEventHandlers(): void;
  setChatChannelLabel(channelName: string): void;
  postDockNotice(text: string): void;
  showChannelChat(channelId: string): Promise<void>;
  loadHeldMessages(channelId: string): Promise<void>;
  submitChatMessage(): Promise<void>;
  clearChatPreview(): Promise<void>;
  handleChatMessage(event: EventSubEvent): void;
  handleChatMessageDelete(event: EventSubEvent): void;
  handleAutomodHold(event: EventSubEvent): Promise<void>;
  handleAutomodUpdate(event: EventSubEvent): Promise<void>;
  handleChannelBan(event: EventSubEvent): void;
  handleChannelUnban(event: EventSubEvent): void;
  // Settles once every arrival so far is saved and shown.
  arrivalsDone(): Promise<void>;
}

type Arrival =
  | { kind: "message"; channel: string; fields: ChatMessageFields; view: number }
  | { kind: "notice"; text: string; view: number }
  | { kind: "delete"; channel: string; messageId: string; view: number };

const messageList = chatMessageList;

function buildEmoteBaseUrl(): string {
  try {
    return getBuildValues().twitchEmoteUrl;
  } catch {
    return "";
  }
}

function defaultOptions(): ChatDockOptions {
  return {
    loadCredentials: loadTwitchCredentials,
    // The page's copy in memory: one message per author would otherwise mean eight reads of
    // the credential store, the secrets among them.
    riskCredentials: () => pageState.credentials,
    saveMessages: saveChatMessages,
    scheduleFrame: nextFrame,
    postToFeed: openChatFeed(),
    alert: (text) => window.alert(text),
    emoteBaseUrl: buildEmoteBaseUrl,
    playTestTone: playTestBeep,
  };
}

export function createChatDock(overrides: Partial<ChatDockOptions> = {}): ChatDock {
  const options: ChatDockOptions = { ...defaultOptions(), ...overrides };
  let dockChannel = "";
  // Counts channel switches: arrivals of an earlier view are still saved, but not shown.
  let view = 0;
  const seenMessageIds = new Set<string>();

  const context: DockContext = {
    channel: () => dockChannel,
    loadCredentials: options.loadCredentials,
    postToFeed: options.postToFeed,
    alert: options.alert,
  };
  const moderation = createRowModeration(context);
  const held = createHeldMessages(context);
  const submitChatMessage = createChatComposer(context);

  function rememberMessageId(messageId: string): boolean {
    if (!messageId) return true;
    if (seenMessageIds.has(messageId)) return false;
    seenMessageIds.add(messageId);
    if (seenMessageIds.size > REMEMBERED_MESSAGE_IDS) {
      const oldest = seenMessageIds.values().next().value;
      if (oldest !== undefined) seenMessageIds.delete(oldest);
    }
    return true;
  }

  const renderRow = (row: ChatMessageRow) => renderChatRow(row, { emoteBaseUrl: options.emoteBaseUrl(), moderation });

  async function saveArrivals(messages: Extract<Arrival, { kind: "message" }>[]): Promise<ChatMessageRow[]> {
    if (messages.length === 0) return [];
    const toSave = messages.map(({ channel, fields }) => ({ channel, fields }));
    try {
      return await options.saveMessages(toSave);
    } catch (error) {
      // Shown all the same, as without a database: a failing store must not empty the chat.
      console.error("[ChatDock] Saving chat messages failed:", error);
      const now = getClock().now();
      return toSave.map(({ channel, fields }, index) => ({
        ...(fields as ChatMessageRow),
        id: now + index,
        broadcaster_id: channel,
        fragments: typeof fields.fragments === "string" ? fields.fragments : JSON.stringify(fields.fragments ?? []),
        status_note: "",
        risk_hint: "",
      }));
    }
  }

  function startRiskHint(row: ChatMessageRow, element: HTMLElement | null): void {
    void (async () => {
      const credentials = await options.riskCredentials();
      await computeRiskHint(
        { clientId: credentials.clientId, accessToken: credentials.accessToken, channelId: row.broadcaster_id },
        row,
        (hint) => {
          if (element) attachRiskHint(element, hint);
          options.postToFeed({ type: "risk_hint", rowId: row.id, riskHint: hint });
        },
      );
    })().catch((error: unknown) => console.error("[ChatRisk] computeRiskHint failed:", error));
  }

  // One batch: one save, then one DOM update, then the feed and the risk hints, in order.
  async function handleArrivals(batch: Arrival[]): Promise<void> {
    const messages = batch.filter((entry): entry is Extract<Arrival, { kind: "message" }> => entry.kind === "message");
    const rows = await saveArrivals(messages);
    const rowOf = new Map(messages.map((entry, index) => [entry, rows[index]]));
    const list = messageList();
    const shown = batch.filter((entry) => entry.view === view);
    // Only the newest elements can survive the list's limit; older ones are not built at all.
    const visibleCount = shown.filter((entry) => entry.kind !== "delete").length;
    let skip = Math.max(0, visibleCount - DOCK_LIST_LIMIT);
    const fragment = document.createDocumentFragment();
    const fresh: Array<{ row: ChatMessageRow; element: HTMLElement | null }> = [];

    for (const entry of batch) {
      if (entry.kind === "delete") {
        // The rows of this batch are saved already; a failing mark must not keep them from showing.
        await markChatMessageDeletedByMessageId(entry.channel, entry.messageId).catch((error: unknown) =>
          console.error("[ChatDock] Recording the deletion failed:", error),
        );
        if (entry.view === view) {
          markRowsDeleted(fragment, entry.messageId);
          if (list) markRowsDeleted(list, entry.messageId);
          options.postToFeed({ type: "delete", messageId: entry.messageId });
        }
        continue;
      }
      if (entry.view !== view) continue;
      const build = skip === 0;
      if (!build) skip--;
      if (entry.kind === "notice") {
        if (build) fragment.append(renderDockNotice(entry.text));
        options.postToFeed({ type: "notice", text: entry.text });
        continue;
      }
      const row = rowOf.get(entry);
      if (!row) continue;
      const element = build && list ? renderRow(row) : null;
      if (element) fragment.append(element);
      fresh.push({ row, element });
    }
    if (list && fragment.childNodes.length > 0) {
      list.append(fragment);
      trimAndScroll(list);
    }
    for (const { row, element } of fresh) {
      options.postToFeed({ type: "message", row });
      startRiskHint(row, element);
    }
    // Risk hints for rows saved under an earlier view still belong to those rows.
    for (const entry of messages) {
      const row = rowOf.get(entry);
      if (row && entry.view !== view) startRiskHint(row, null);
    }
  }

  const arrivals = createFrameBatcher(handleArrivals, options.scheduleFrame);

  function handleChatMessage(event: EventSubEvent): void {
    if (!dockChannel || !messageList()) return;
    const fields = rowFromChatEvent(event);
    if (!rememberMessageId(fields.message_id ?? "")) return;
    arrivals.add({ kind: "message", channel: dockChannel, fields, view });
  }

  function handleChatMessageDelete(event: EventSubEvent): void {
    const messageId = eventText(event.message_id);
    if (!dockChannel || !messageId) return;
    arrivals.add({ kind: "delete", channel: dockChannel, messageId, view });
  }

  function postDockNotice(text: string): void {
    arrivals.add({ kind: "notice", text, view });
  }

  function handleChannelBan(event: EventSubEvent): void {
    if (!dockChannel) return;
    const verb = event.is_permanent === true ? "banned" : "timed out";
    postDockNotice(`${moderatorName(event)} has ${verb} ${bannedUserName(event)}.`);
  }

  function handleChannelUnban(event: EventSubEvent): void {
    if (!dockChannel) return;
    postDockNotice(`${moderatorName(event)} has unbanned ${bannedUserName(event)}.`);
  }

  async function showChannelChat(channelId: string): Promise<void> {
    dockChannel = channelId;
    view++;
    const shownView = view;
    seenMessageIds.clear();
    const list = messageList();
    list?.replaceChildren();
    const history = await loadChatHistory(channelId);
    // A later switch already took over the list.
    if (shownView !== view || !list) return;
    // A message that arrived while the history was read may be in both.
    const alreadyShown = new Set([...list.querySelectorAll<HTMLElement>(".mirvak-chat-message")].map((row) => row.dataset.rowId));
    const fragment = document.createDocumentFragment();
    for (const row of history) {
      rememberMessageId(row.message_id);
      if (!alreadyShown.has(String(row.id))) fragment.append(renderRow(row));
    }
    list.prepend(fragment);
    trimAndScroll(list);
  }

  function setChatChannelLabel(channelName: string): void {
    const label = document.getElementById("mirvak-chat-channel-label");
    if (label) label.textContent = channelName || "Channel";
  }

  async function clearChatPreview(): Promise<void> {
    options.playTestTone();
    if (!dockChannel) return;
    await clearChatHistory(dockChannel);
    messageList()?.replaceChildren();
  }

  function registerChatEventHandlers(): void {
    onChatMessage(handleChatMessage);
    onChatMessageDelete(handleChatMessageDelete);
    onAutomodHold(held.handleAutomodHold);
    onAutomodUpdate(held.handleAutomodUpdate);
    onChannelBan(handleChannelBan);
    onChannelUnban(handleChannelUnban);
  }

  return {
    registerChatEventHandlers,
    setChatChannelLabel,
    postDockNotice,
    showChannelChat,
    loadHeldMessages: held.loadHeldMessages,
    submitChatMessage,
    clearChatPreview,
    handleChatMessage,
    handleChatMessageDelete,
    handleAutomodHold: held.handleAutomodHold,
    handleAutomodUpdate: held.handleAutomodUpdate,
    handleChannelBan,
    handleChannelUnban,
    arrivalsDone: arrivals.idle,
  };
}
