// Live chat's one path. Every notification is decoded once (the Twitch layer's typed events);
// here a message delivered twice is kept once, arrivals are taken in batches (one per frame),
// each batch is saved with one call and its deletions recorded, and the batch is published, in
// arrival order, to whoever shows or reads chat: the dock (its list, and the chat feed to the
// chat window) and speech. Nobody else decodes or stores a chat event.
//
// Risk hints are worked out after a batch is published, off the arrival path, one batch at a
// time: a burst of chat must not queue thousands of look-ups in front of the user's own
// clicks.

import { getClock } from "../shell/clock";
import {
  markChatMessageDeletedByMessageId,
  saveChatMessages,
  type ChatMessageFields,
  type ChatMessageRow,
  type ChatMessageToSave,
} from "../store/chatHistoryStore";
import { createFrameBatcher, nextFrame, type ScheduleFrame } from "./frameBatches";

// Twitch may deliver a notification twice around a reconnect; this many recent message ids
// are remembered so the second copy is neither stored nor published.
const REMEMBERED_MESSAGE_IDS = 2000;

// `shown`: the entry belongs to the channel shown now. Entries of a channel left since they
// arrived are still saved and published (their risk hints belong to the stored rows) but not
// shown.
export type ChatBatchEntry =
  | { kind: "message"; row: ChatMessageRow; shown: boolean }
  | { kind: "notice"; text: string; shown: boolean }
  | { kind: "delete"; messageId: string; shown: boolean };

export type ChatBatchHandler = (entries: readonly ChatBatchEntry[]) => unknown;
export type RiskHintHandler = (row: ChatMessageRow, hint: string) => unknown;
// Works out the hints of a batch's rows, delivering each row's hint (if it has one) as soon as
// it is known.
export type ComputeRiskHints = (rows: readonly ChatMessageRow[], deliver: RiskHintHandler) => Promise<void>;

export interface ChatPipelineOptions {
  saveMessages: (messages: ChatMessageToSave[]) => Promise<ChatMessageRow[]>;
  scheduleFrame: ScheduleFrame;
  computeRiskHints: ComputeRiskHints;
}

export interface ChatPipeline {
  // Arrivals belong to this channel from now on; returns nothing to wait for.
  switchChannel(channelId: string): void;
  channel(): string;
  // Ids already shown from the stored history: a late second copy is not kept again.
  rememberMessageIds(messageIds: readonly string[]): void;
  addMessage(fields: ChatMessageFields): void;
  addDeletion(messageId: string): void;
  addNotice(text: string): void;
  onBatch(handler: ChatBatchHandler): void;
  onRiskHint(handler: RiskHintHandler): void;
  // Settles once every arrival so far is saved and published (not the risk hints).
  idle(): Promise<void>;
  // Settles once the risk hints of everything published so far are delivered.
  riskHintsIdle(): Promise<void>;
}

type Arrival =
  | { kind: "message"; channel: string; fields: ChatMessageFields; view: number }
  | { kind: "notice"; text: string; view: number }
  | { kind: "delete"; channel: string; messageId: string; view: number };

function callEach<T extends unknown[]>(handlers: ReadonlyArray<(...args: T) => unknown>, ...args: T): void {
  for (const handler of handlers) {
    try {
      const outcome = handler(...args);
      if (outcome instanceof Promise) outcome.catch((error: unknown) => console.error("[ChatDock] Chat subscriber failed:", error));
    } catch (error) {
      console.error("[ChatDock] Chat subscriber failed:", error);
    }
  }
}

const defaultOptions = (): Omit<ChatPipelineOptions, "computeRiskHints"> => ({ saveMessages: saveChatMessages, scheduleFrame: nextFrame });

export function createChatPipeline(overrides: Partial<ChatPipelineOptions> & Pick<ChatPipelineOptions, "computeRiskHints">): ChatPipeline {
  const options: ChatPipelineOptions = { ...defaultOptions(), ...overrides };
  let channel = "";
  // Counts channel switches: arrivals of an earlier view are still saved, but not shown.
  let view = 0;
  const seenMessageIds = new Set<string>();
  const batchHandlers: ChatBatchHandler[] = [];
  const riskHandlers: RiskHintHandler[] = [];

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

  async function saveArrivals(messages: Extract<Arrival, { kind: "message" }>[]): Promise<ChatMessageRow[]> {
    if (messages.length === 0) return [];
    const toSave = messages.map(({ channel: messageChannel, fields }) => ({ channel: messageChannel, fields }));
    try {
      return await options.saveMessages(toSave);
    } catch (error) {
      // Published all the same, as without a database: a failing store must not empty the chat.
      console.error("[ChatDock] Saving chat messages failed:", error);
      const now = getClock().now();
      return toSave.map(({ channel: messageChannel, fields }, index) => ({
        ...(fields as ChatMessageRow),
        id: now + index,
        broadcaster_id: messageChannel,
        fragments: typeof fields.fragments === "string" ? fields.fragments : JSON.stringify(fields.fragments ?? []),
        status_note: "",
        risk_hint: "",
      }));
    }
  }

  // Risk hints, one batch after another, behind the arrivals.
  let riskChain: Promise<void> = Promise.resolve();
  function queueRiskHints(rows: ChatMessageRow[]): void {
    if (rows.length === 0) return;
    riskChain = riskChain.then(async () => {
      try {
        await options.computeRiskHints(rows, (row, hint) => callEach(riskHandlers, row, hint));
      } catch (error) {
        console.error("[ChatRisk] computeRiskHint failed:", error);
      }
    });
  }

  async function handleArrivals(batch: Arrival[]): Promise<void> {
    const messages = batch.filter((entry): entry is Extract<Arrival, { kind: "message" }> => entry.kind === "message");
    const rows = await saveArrivals(messages);
    const rowOf = new Map(messages.map((entry, index) => [entry, rows[index]]));
    const entries: ChatBatchEntry[] = [];
    for (const entry of batch) {
      const shown = entry.view === view;
      if (entry.kind === "delete") {
        // The rows of this batch are saved already; a failing mark must not keep them from showing.
        await markChatMessageDeletedByMessageId(entry.channel, entry.messageId).catch((error: unknown) =>
          console.error("[ChatDock] Recording the deletion failed:", error),
        );
        entries.push({ kind: "delete", messageId: entry.messageId, shown });
      } else if (entry.kind === "notice") {
        entries.push({ kind: "notice", text: entry.text, shown });
      } else {
        const row = rowOf.get(entry);
        if (row) entries.push({ kind: "message", row, shown });
      }
    }
    callEach(batchHandlers, entries);
    queueRiskHints(entries.flatMap((entry) => (entry.kind === "message" ? [entry.row] : [])));
  }

  const arrivals = createFrameBatcher(handleArrivals, options.scheduleFrame);

  return {
    switchChannel(channelId) {
      channel = channelId;
      view++;
      seenMessageIds.clear();
    },
    channel: () => channel,
    rememberMessageIds(messageIds) {
      for (const messageId of messageIds) rememberMessageId(messageId);
    },
    addMessage(fields) {
      // Before the first channel there is nowhere to keep it.
      if (!channel || !rememberMessageId(fields.message_id ?? "")) return;
      arrivals.add({ kind: "message", channel, fields, view });
    },
    addDeletion(messageId) {
      if (!channel || !messageId) return;
      arrivals.add({ kind: "delete", channel, messageId, view });
    },
    addNotice(text) {
      arrivals.add({ kind: "notice", text, view });
    },
    onBatch: (handler) => void batchHandlers.push(handler),
    onRiskHint: (handler) => void riskHandlers.push(handler),
    idle: arrivals.idle,
    async riskHintsIdle() {
      await arrivals.idle();
      let settled: Promise<void>;
      do {
        settled = riskChain;
        await settled;
      } while (settled !== riskChain);
    },
  };
}
