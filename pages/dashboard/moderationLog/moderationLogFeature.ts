// The MOD LOG view: every moderation action Twitch told this app of, by anyone (this dashboard,
// Twitch's own site, another moderator's app), kept in the local database and shown for the
// working channel, newest first, with its time and its words (a reason, the deleted message).

import { loadModerationLog, recordModerationAction, type ModerationLogEntry } from "../../store/moderationLogStore";
import { onModerationAction } from "../../twitch/eventSubHandlers";
import type { ModerationAction } from "../../twitch/moderationActions";
import { describeLogEntry } from "../page/moderationNotices";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const MODERATION_LOG_VIEW = "moderation";

export interface ModerationLogFeature {
  // Registered once, before start-up, like the chat dock's handlers.
  registerModerationLog(): void;
  // Reads the working channel's log into the view.
  showModerationLog(): Promise<void>;
  // Told of each entry once it is stored (the open user card lists it).
  onRecorded(listener: (entry: ModerationLogEntry) => void): void;
}

function renderEntry(entry: ModerationLogEntry): HTMLLIElement {
  const item = document.createElement("li");
  item.className = "moderation-log-entry";
  item.dataset.action = entry.action;
  const time = document.createElement("time");
  time.dateTime = entry.created_at;
  const at = new Date(entry.created_at);
  time.textContent = Number.isNaN(at.getTime()) ? "" : at.toLocaleString([], { dateStyle: "short", timeStyle: "medium" });
  const { text, detail } = describeLogEntry(entry);
  const what = document.createElement("span");
  what.className = "moderation-log-text";
  what.textContent = text;
  item.append(time, " ", what);
  if (detail) {
    const words = document.createElement("span");
    words.className = "moderation-log-detail";
    words.textContent = detail;
    item.append(" ", words);
  }
  return item;
}

function showEntries(entries: readonly ModerationLogEntry[], replace: boolean): void {
  const list = document.getElementById("moderation-log-list");
  if (!list) return;
  const items = entries.map(renderEntry);
  if (replace) list.replaceChildren(...items);
  else list.prepend(...items);
  document.getElementById("moderation-log-empty")?.classList.toggle("hidden", list.childElementCount > 0);
}

function isLogShown(): boolean {
  return document.getElementById(`view-${MODERATION_LOG_VIEW}`)?.classList.contains("active") === true;
}

export function createModerationLog(): ModerationLogFeature {
  // One write or read at a time, so the view gets the entries in the order Twitch sent them.
  let recording: Promise<unknown> = Promise.resolve();
  const listeners: Array<(entry: ModerationLogEntry) => void> = [];

  function record(action: ModerationAction): Promise<unknown> {
    recording = recording
      .then(async () => {
        const entry = await recordModerationAction({
          broadcaster_id: action.broadcasterId,
          action: action.kind,
          moderator_name: action.moderatorName,
          user_id: action.userId ?? "",
          user_name: action.userName,
          duration: action.duration,
          detail: action.detail ?? "",
        });
        if (!entry) return;
        if (isLogShown() && entry.broadcaster_id === workingChannel(pageState).id) showEntries([entry], false);
        for (const listener of listeners) listener(entry);
      })
      .catch((error: unknown) => console.error("[ModLog] Recording a moderation action failed:", error));
    return recording;
  }

  // Read in the same line as the writes, so an entry is never both missed by the read and
  // dropped by the redraw.
  function showModerationLog(): Promise<void> {
    const shown = recording.then(async () => showEntries(await loadModerationLog(workingChannel(pageState).id), true));
    recording = shown.catch((error: unknown) => console.error("[ModLog] Reading the mod log failed:", error));
    return shown;
  }

  return {
    registerModerationLog: () => onModerationAction(record),
    showModerationLog,
    onRecorded: (listener) => void listeners.push(listener),
  };
}
