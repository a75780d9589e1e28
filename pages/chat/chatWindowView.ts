// The chat window's list, held messages, composer and buttons: the dock's rendering and actions,
// on a page that follows the dashboard instead of EventSub. Its own actions (send, delete,
// warn, approve, deny, clear) read the credentials themselves and write the shared database.

import { getBuildValues } from "../shell/buildValues";
import { clearChatHistory, loadChatHistory, type ChatMessageRow, type HeldMessage } from "../store/chatHistoryStore";
import { loadTwitchCredentials, type TwitchCredentials } from "../twitch/twitchCredentials";
import { createChatComposer } from "../chatView/chatComposer";
import { attachRiskHint, chatMessageList, markRowsDeleted, rowElementById, trimAndScroll } from "../chatView/chatList";
import type { DockContext } from "../chatView/dockContext";
import { createHeldList } from "../chatView/heldList";
import { renderChatRow, renderDockNotice } from "../chatView/renderChatRow";
import { withRowFocus } from "../chatView/rowHotkeys";
import { createRowModeration } from "../chatView/rowModeration";
import { playTestBeep } from "../chatView/testBeep";
import { askForAnswers, showNotice } from "../ui/dialogs";

export interface ChatWindowViewOptions {
  loadCredentials: () => Promise<TwitchCredentials>;
  alert: (text: string) => void;
  ask: DockContext["ask"];
  emoteBaseUrl: () => string;
  playTestTone: () => unknown;
}

export interface ChatWindowView {
  setChatChannelLabel(channelName: string): void;
  showChannelChat(channelId: string): Promise<void>;
  // The dashboard switched channels: show, send into and clear that one from now on.
  followChannel(channelId: string, channelName: string): Promise<void>;
  loadHeldMessages(channelId: string): Promise<void>;
  showRow(row: ChatMessageRow): void;
  showNotice(text: string): void;
  showDeleted(messageId: string): void;
  showRiskHint(rowId: number, hint: string): void;
  showHeld(held: HeldMessage): void;
  removeHeld(messageId: string): void;
  submitChatMessage(): Promise<void>;
  clearChatPreview(): Promise<void>;
}

// The list takes its keyboard handling the first time the window reaches for it.
const messageList = () => withRowFocus(chatMessageList());

function buildEmoteBaseUrl(): string {
  try {
    return getBuildValues().twitchEmoteUrl;
  } catch {
    return "";
  }
}

export function createChatWindowView(overrides: Partial<ChatWindowViewOptions> = {}): ChatWindowView {
  const options: ChatWindowViewOptions = {
    loadCredentials: loadTwitchCredentials,
    alert: (text) => void showNotice(text),
    ask: askForAnswers,
    emoteBaseUrl: buildEmoteBaseUrl,
    playTestTone: playTestBeep,
    ...overrides,
  };
  // The dashboard's working channel (the signed-in broadcaster's own, or the one moderated),
  // whose history this window shows, sends into and clears.
  let channel = "";
  const context: DockContext = {
    channel: () => channel,
    loadCredentials: options.loadCredentials,
    // The chat window only listens; what it does reaches the dashboard through Twitch.
    postToFeed: () => undefined,
    alert: options.alert,
    ask: options.ask,
  };
  const moderation = createRowModeration(context);
  const held = createHeldList(context);

  const renderRow = (row: ChatMessageRow) => renderChatRow(row, { emoteBaseUrl: options.emoteBaseUrl(), moderation });

  function append(element: HTMLElement): void {
    const list = messageList();
    if (!list) return;
    list.append(element);
    trimAndScroll(list);
  }

  async function showChannelChat(channelId: string): Promise<void> {
    channel = channelId;
    const list = messageList();
    list?.replaceChildren();
    const history = await loadChatHistory(channelId);
    if (!list) return;
    // A forwarded row that arrived while the history was read may be in both.
    const fragment = document.createDocumentFragment();
    for (const row of history) if (!rowElementById(list, row.id)) fragment.append(renderRow(row));
    list.prepend(fragment);
    trimAndScroll(list);
  }

  function setChatChannelLabel(channelName: string): void {
    const label = document.getElementById("mirvak-chat-channel-label");
    if (label) label.textContent = channelName || "Channel";
  }

  // Follows a switch announced over the chat feed; the same channel again changes nothing.
  async function followChannel(channelId: string, channelName: string): Promise<void> {
    if (channelId === channel) return;
    setChatChannelLabel(channelName);
    await showChannelChat(channelId);
    // The held list belongs to the channel too.
    await held.loadHeldMessages(channelId);
  }

  function showRow(row: ChatMessageRow): void {
    const list = messageList();
    // A row of the channel shown before a switch, posted before the switch reached us.
    if (channel && row.broadcaster_id && row.broadcaster_id !== channel) return;
    if (!list || rowElementById(list, row.id)) return;
    append(renderRow(row));
  }

  function showRiskHint(rowId: number, hint: string): void {
    const list = messageList();
    const element = list && rowElementById(list, rowId);
    if (element) attachRiskHint(element, hint);
  }

  function showHeld(row: HeldMessage): void {
    if (!held.heldItemOf(row.message_id)) held.renderHeldItem(row);
    held.updateHeldVisibility();
  }

  function removeHeld(messageId: string): void {
    held.removeHeldItem(messageId);
    held.updateHeldVisibility();
  }

  async function clearChatPreview(): Promise<void> {
    options.playTestTone();
    if (!channel) return;
    await clearChatHistory(channel);
    messageList()?.replaceChildren();
  }

  return {
    setChatChannelLabel,
    showChannelChat,
    followChannel,
    loadHeldMessages: held.loadHeldMessages,
    showRow,
    showNotice: (text) => append(renderDockNotice(text)),
    showDeleted: (messageId) => {
      const list = messageList();
      if (list) markRowsDeleted(list, messageId);
    },
    showRiskHint,
    showHeld,
    removeHeld,
    submitChatMessage: createChatComposer(context),
    clearChatPreview,
  };
}
