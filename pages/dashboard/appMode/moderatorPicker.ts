// The view that asks which moderated channel to work on; it shows whenever moderator mode has
// no valid target, and on request to change the channel. Channel names come from Twitch and
// are escaped.

import { escapeHtml } from "../../shell/escapeHtml";
import type { ModeratedChannel } from "../page/pageState";
import { applyCooldownToPicker } from "./modeCooldown";

export const PICKER_VIEW_ID = "moderator-target-picker";
const BACK_BUTTON_ID = "btn-close-moderator-picker";

function entry(title: string, line: string, button = ""): string {
  return (
    `<div class="raid-target"><div class="raid-avatar">?</div>` +
    `<div class="raid-target-details"><strong>${escapeHtml(title)}</strong><div>${escapeHtml(line)}</div></div>${button}</div>`
  );
}

function channelButton(channel: ModeratedChannel, title: string, current: boolean): string {
  const data = `data-target-id="${escapeHtml(channel.broadcasterId)}" data-target-name="${escapeHtml(channel.broadcasterName)}"`;
  // The channel already worked on cannot be chosen again, and says so.
  if (current) {
    return `<button type="button" class="raid-button" ${data} aria-current="true" aria-label="${escapeHtml(`You are moderating ${title}`)}" disabled>MODERATING</button>`;
  }
  return `<button type="button" class="raid-button" ${data} aria-label="${escapeHtml(`Moderate the channel ${title}`)}">MODERATE</button>`;
}

export interface PickerActions {
  retry: () => unknown;
  choose: (id: string, name: string) => unknown;
}

export function drawModeratorPicker(
  channels: ModeratedChannel[],
  error: string | null,
  actions: PickerActions,
  currentTargetId: string | null = null,
): void {
  const status = document.getElementById("moderator-picker-status");
  const list = document.getElementById("moderator-picker-list");
  if (!list) return;
  if (error) {
    if (status) {
      status.textContent = `Unable to load your moderated channels from Twitch (${error}). Try reconnecting your Twitch account in Settings if this persists.`;
    }
    list.innerHTML = entry(
      "COULD NOT LOAD CHANNELS",
      "Check your connection and try again.",
      `<button type="button" class="raid-button" id="btn-retry-moderator-picker" aria-label="Try loading your moderated channels again">RETRY</button>`,
    );
    list.querySelector("#btn-retry-moderator-picker")?.addEventListener("click", () => void actions.retry());
  } else if (channels.length === 0) {
    if (status) status.textContent = "";
    list.innerHTML = entry("NO MODERATED CHANNELS", "Twitch reports you are not currently a moderator anywhere.");
  } else {
    if (status) status.textContent = "";
    list.innerHTML = channels
      .map((channel) => {
        const title = channel.displayName || channel.broadcasterName;
        return entry(title, channel.broadcasterName, channelButton(channel, title, channel.broadcasterId === currentTargetId));
      })
      .join("");
    for (const button of list.querySelectorAll<HTMLButtonElement>("button[data-target-id]")) {
      button.addEventListener("click", () => void actions.choose(button.dataset.targetId ?? "", button.dataset.targetName ?? ""));
    }
  }
  applyCooldownToPicker();
}

// The list while it is being read again, so an old list is never chosen from.
export function showPickerLoading(): void {
  const status = document.getElementById("moderator-picker-status");
  if (status) status.textContent = "Loading your moderated channels…";
  const list = document.getElementById("moderator-picker-list");
  if (list) list.innerHTML = "";
}

// The picker as the only visible view, with no navigation button active. `leavable` shows BACK,
// which only makes sense while there is a valid channel to go back to.
export function showPickerOnly(leavable = false): void {
  for (const button of document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")) button.classList.remove("active");
  for (const view of document.querySelectorAll<HTMLElement>(".dashboard-view")) view.classList.toggle("active", view.id === PICKER_VIEW_ID);
  document.getElementById(BACK_BUTTON_ID)?.classList.toggle("hidden", !leavable);
}

export function isPickerShown(): boolean {
  return document.getElementById(PICKER_VIEW_ID)?.classList.contains("active") === true;
}

export function hidePicker(): void {
  document.getElementById(PICKER_VIEW_ID)?.classList.remove("active");
}

// The RETRY entry is up: its status text says what went wrong and must not be replaced.
export function isPickerShowingError(): boolean {
  return document.getElementById("btn-retry-moderator-picker") !== null;
}

export function setPickerStatus(text: string): void {
  const status = document.getElementById("moderator-picker-status");
  if (status) status.textContent = text;
}
