// The view that asks which moderated channel to work on; it shows whenever moderator mode has
// no valid target. Channel names come from Twitch and are escaped.

import { escapeHtml } from "../../shell/escapeHtml";
import type { ModeratedChannel } from "../page/pageState";
import { applyCooldownToPicker } from "./modeCooldown";

export const PICKER_VIEW_ID = "moderator-target-picker";

function entry(title: string, line: string, button = ""): string {
  return (
    `<div class="raid-target"><div class="raid-avatar">?</div>` +
    `<div class="raid-target-details"><strong>${escapeHtml(title)}</strong><div>${escapeHtml(line)}</div></div>${button}</div>`
  );
}

export interface PickerActions {
  retry: () => unknown;
  choose: (id: string, name: string) => unknown;
}

export function drawModeratorPicker(channels: ModeratedChannel[], error: string | null, actions: PickerActions): void {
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
      `<button type="button" class="raid-button" id="btn-retry-moderator-picker">RETRY</button>`,
    );
    list.querySelector("#btn-retry-moderator-picker")?.addEventListener("click", () => void actions.retry());
  } else if (channels.length === 0) {
    if (status) status.textContent = "";
    list.innerHTML = entry("NO MODERATED CHANNELS", "Twitch reports you are not currently a moderator anywhere.");
  } else {
    if (status) status.textContent = "";
    list.innerHTML = channels
      .map((channel) =>
        entry(
          channel.displayName || channel.broadcasterName,
          channel.broadcasterName,
          `<button type="button" class="raid-button" data-target-id="${escapeHtml(channel.broadcasterId)}" data-target-name="${escapeHtml(channel.broadcasterName)}">MODERATE</button>`,
        ),
      )
      .join("");
    for (const button of list.querySelectorAll<HTMLButtonElement>("button[data-target-id]")) {
      button.addEventListener("click", () => void actions.choose(button.dataset.targetId ?? "", button.dataset.targetName ?? ""));
    }
  }
  applyCooldownToPicker();
}

// The picker as the only visible view, with no navigation button active.
export function showPickerOnly(): void {
  for (const button of document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")) button.classList.remove("active");
  for (const view of document.querySelectorAll<HTMLElement>(".dashboard-view")) view.classList.toggle("active", view.id === PICKER_VIEW_ID);
}

export function hidePicker(): void {
  document.getElementById(PICKER_VIEW_ID)?.classList.remove("active");
}
