// The chat dock: the working channel's live chat beside the dashboard, its history, notices,
// composer, row moderation, held messages and risk hints. It owns the chat pipeline and shows
// what the pipeline publishes; everything it shows goes on to the chat window over the chat
// feed, and speech reads from the same pipeline.

import { getBuildValues } from "../../shell/buildValues";
import {
  clearChatHistory,
  loadChatHistory,
  saveChatMessages,
  type ChatMessageRow,
  type ChatMessageToSave,
} from "../../store/chatHistoryStore";
import {
  onAutomodHold,
  onAutomodUpdate,
  onChatMessage,
  onChatMessageDelete,
  onModerationAction,
  type EventSubEvent,
} from "../../twitch/eventSubHandlers";
import { moderationActionFromNotification, type ModerationAction } from "../../twitch/moderationActions";
import { loadTwitchCredentials, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { pageState } from "../page/pageState";
import { eventText, rowFromChatEvent } from "../../twitch/chatEvents";
import { moderationNotice, showsInDock } from "../page/moderationNotices";
import { listenToChatFeed, openChatFeed, type ListenToChatFeed, type PostToChatFeed } from "../../chatView/chatFeed";
import { createChatComposer } from "../../chatView/chatComposer";
import { attachRiskHint, CHAT_LIST_LIMIT, chatMessageList, markRowsDeleted, rowElementById, trimAndScroll } from "../../chatView/chatList";
import { createChatPipeline, type ChatBatchEntry, type ChatBatchHandler } from "../../chatView/chatPipeline";
import type { DockContext } from "../../chatView/dockContext";
import { renderChatRow, renderDockNotice } from "../../chatView/renderChatRow";
import { withRowFocus } from "../../chatView/rowHotkeys";
import { createRowModeration } from "../../chatView/rowModeration";
import { playTestBeep } from "../../chatView/testBeep";
import { computeRiskHintsWith } from "./riskHintBatches";
import { nextFrame, type ScheduleFrame } from "../../chatView/frameBatches";
import { createHeldMessages } from "./heldMessages";
import { askForAnswers, showNotice } from "../../ui/dialogs";

// Message rows and notices together; the oldest go first.
export const DOCK_LIST_LIMIT = CHAT_LIST_LIMIT;

export interface ChatDockOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
  // The credentials the risk hints look up with. Read per message, so the caller's copy in
  // memory rather than the credential store.
  riskCredentials: () => TwitchCredentials | Promise<TwitchCredentials>;
  saveMessages: (messages: ChatMessageToSave[]) => Promise<ChatMessageRow[]>;
  scheduleFrame: ScheduleFrame;
  postToFeed: PostToChatFeed;
  // Where a starting chat window asks which channel the dock shows.
  listenToFeed: ListenToChatFeed;
  alert: (text: string) => void;
  ask: DockContext["ask"];
  emoteBaseUrl: () => string;
  // The short tone CLEAR LOCAL HISTORY plays.
  playTestTone: () => unknown;
  // Opens a chatter's user card from their name; without it names are plain text.
  openUserCard?: (target: ChatterCardTarget) => unknown;
}

export interface ChatterCardTarget {
  userId: string;
  userName: string;
  badges: { subscriber: boolean; vip: boolean; moderator: boolean; broadcaster: boolean };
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
  // Bans, timeouts, unbans and the other actions, from whichever notification told of them.
  handleModerationAction(action: ModerationAction): void;
  // What the pipeline publishes, for the other readers of chat (speech).
  onChatBatch(handler: ChatBatchHandler): void;
  // Settles once every arrival so far is saved and shown.
  arrivalsDone(): Promise<void>;
  // Settles once the risk hints of everything shown so far are delivered.
  riskHintsDone(): Promise<void>;
}

// The list takes its keyboard handling the first time the dock reaches for it.
const messageList = () => withRowFocus(chatMessageList());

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
    listenToFeed: listenToChatFeed,
    alert: (text) => void showNotice(text),
    ask: askForAnswers,
    emoteBaseUrl: buildEmoteBaseUrl,
    playTestTone: playTestBeep,
  };
}

export function createChatDock(overrides: Partial<ChatDockOptions> = {}): ChatDock {
  const options: ChatDockOptions = { ...defaultOptions(), ...overrides };
  let dockChannelName = "";
  const pipeline = createChatPipeline({
    saveMessages: options.saveMessages,
    scheduleFrame: options.scheduleFrame,
    computeRiskHints: computeRiskHintsWith(options.riskCredentials),
  });

  const context: DockContext = {
    channel: pipeline.channel,
    loadCredentials: options.loadCredentials,
    postToFeed: options.postToFeed,
    alert: options.alert,
    ask: options.ask,
  };
  if (options.openUserCard) {
    const openUserCard = options.openUserCard;
    context.openUserCard = (user) =>
      openUserCard({ ...user, badges: { subscriber: false, vip: false, moderator: false, broadcaster: false } });
  }
  const moderation = createRowModeration(context);
  const held = createHeldMessages(context);
  const submitChatMessage = createChatComposer(context);

  const openUserCard = options.openUserCard;
  const openCardOf =
    openUserCard &&
    ((row: ChatMessageRow) =>
      openUserCard({
        userId: row.chatter_id,
        userName: row.chatter_name,
        badges: { subscriber: !!row.is_sub, vip: !!row.is_vip, moderator: !!row.is_moderator, broadcaster: !!row.is_broadcaster },
      }));
  const renderRow = (row: ChatMessageRow) =>
    renderChatRow(row, { emoteBaseUrl: options.emoteBaseUrl(), moderation, ...(openCardOf && { openUserCard: openCardOf }) });

  // One published batch: one DOM update, then the feed, in arrival order.
  function showBatch(entries: readonly ChatBatchEntry[]): void {
    const list = messageList();
    const shown = entries.filter((entry) => entry.shown);
    // Only the newest elements can survive the list's limit; older ones are not built at all.
    const visibleCount = shown.filter((entry) => entry.kind !== "delete").length;
    let skip = Math.max(0, visibleCount - DOCK_LIST_LIMIT);
    const fragment = document.createDocumentFragment();
    const fresh: ChatMessageRow[] = [];

    for (const entry of shown) {
      if (entry.kind === "delete") {
        markRowsDeleted(fragment, entry.messageId);
        if (list) markRowsDeleted(list, entry.messageId);
        options.postToFeed({ type: "delete", messageId: entry.messageId });
        continue;
      }
      const build = skip === 0;
      if (!build) skip--;
      if (entry.kind === "notice") {
        if (build) fragment.append(renderDockNotice(entry.text));
        options.postToFeed({ type: "notice", text: entry.text });
        continue;
      }
      if (build && list) fragment.append(renderRow(entry.row));
      fresh.push(entry.row);
    }
    if (list && fragment.childNodes.length > 0) {
      list.append(fragment);
      trimAndScroll(list);
    }
    for (const row of fresh) options.postToFeed({ type: "message", row });
  }

  function showRiskHint(row: ChatMessageRow, hint: string): void {
    const list = messageList();
    const element = list && row.broadcaster_id === pipeline.channel() ? rowElementById(list, row.id) : null;
    if (element) attachRiskHint(element, hint);
    options.postToFeed({ type: "risk_hint", rowId: row.id, riskHint: hint });
  }

  pipeline.onBatch(showBatch);
  pipeline.onRiskHint(showRiskHint);

  function handleChatMessage(event: EventSubEvent): void {
    pipeline.addMessage(rowFromChatEvent(event));
  }

  function handleChatMessageDelete(event: EventSubEvent): void {
    pipeline.addDeletion(eventText(event.message_id));
  }

  function postDockNotice(text: string): void {
    pipeline.addNotice(text);
  }

  function handleModerationAction(action: ModerationAction): void {
    const channel = pipeline.channel();
    if (!channel) return;
    // A notification for the channel shown before a switch.
    if (action.broadcasterId && action.broadcasterId !== channel) return;
    if (showsInDock(action)) postDockNotice(moderationNotice(action));
  }

  function handleChannelBan(event: EventSubEvent): void {
    const action = moderationActionFromNotification("channel.ban", event);
    if (action) handleModerationAction(action);
  }

  function handleChannelUnban(event: EventSubEvent): void {
    const action = moderationActionFromNotification("channel.unban", event);
    if (action) handleModerationAction(action);
  }

  function postChannel(): void {
    const channel = pipeline.channel();
    if (channel) options.postToFeed({ type: "channel", channelId: channel, channelName: dockChannelName });
  }

  async function showChannelChat(channelId: string): Promise<void> {
    pipeline.switchChannel(channelId);
    postChannel();
    const list = messageList();
    list?.replaceChildren();
    const history = await loadChatHistory(channelId);
    // A later switch already took over the list.
    if (pipeline.channel() !== channelId || !list) return;
    // A message that arrived while the history was read may be in both.
    const alreadyShown = new Set([...list.querySelectorAll<HTMLElement>(".mirvak-chat-message")].map((row) => row.dataset.rowId));
    pipeline.rememberMessageIds(history.map((row) => row.message_id));
    const fragment = document.createDocumentFragment();
    for (const row of history) if (!alreadyShown.has(String(row.id))) fragment.append(renderRow(row));
    list.prepend(fragment);
    trimAndScroll(list);
  }

  function setChatChannelLabel(channelName: string): void {
    dockChannelName = channelName;
    const label = document.getElementById("mirvak-chat-channel-label");
    if (label) label.textContent = channelName || "Channel";
  }

  async function clearChatPreview(): Promise<void> {
    options.playTestTone();
    const channel = pipeline.channel();
    if (!channel) return;
    await clearChatHistory(channel);
    messageList()?.replaceChildren();
  }

  function registerChatEventHandlers(): void {
    onChatMessage(handleChatMessage);
    onChatMessageDelete(handleChatMessageDelete);
    onAutomodHold(held.handleAutomodHold);
    onAutomodUpdate(held.handleAutomodUpdate);
    onModerationAction(handleModerationAction);
    // Registered once with the page, like the handlers above; the page never lets go of it.
    options.listenToFeed((data) => {
      if (data && typeof data === "object" && (data as { type?: unknown }).type === "channel_request") postChannel();
    });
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
    handleModerationAction,
    onChatBatch: pipeline.onBatch,
    arrivalsDone: pipeline.idle,
    riskHintsDone: pipeline.riskHintsIdle,
  };
}
