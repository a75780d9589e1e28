// Drawing the bookmarks in the VIEWER view, in list order (never sorted here). Names come from
// the user and from Twitch and are escaped.

import { escapeHtml } from "../../shell/escapeHtml";
import { hideOverlay, showResponseBanner } from "../page/overlays";
import type { ViewerChannel } from "../page/pageState";

const LIST_ID = "viewer-channels-list";

function entry(title: string, line: string, button = ""): string {
  return (
    `<div class="raid-target"><div class="raid-avatar">?</div>` +
    `<div class="raid-target-details"><strong>${escapeHtml(title)}</strong><div>${escapeHtml(line)}</div></div>${button}</div>`
  );
}

export function liveLine(channel: ViewerChannel): string {
  if (!channel.isLive) return "Offline";
  const base = `LIVE · ${channel.viewerCount} viewers`;
  return channel.gameName ? `${base} · ${channel.gameName}` : base;
}

export function drawViewerChannels(channels: readonly ViewerChannel[]): void {
  const list = document.getElementById(LIST_ID);
  if (!list) return;
  if (channels.length === 0) {
    list.innerHTML = entry("NO BOOKMARKS YET", "Add a channel above to keep an eye on it.");
    return;
  }
  list.innerHTML = channels
    .map((channel) =>
      entry(
        channel.displayName || channel.channelLogin,
        liveLine(channel),
        `<button type="button" class="raid-target-remove" data-channel-login="${escapeHtml(channel.channelLogin)}">X</button>`,
      ),
    )
    .join("");
}

// One listener on the list: its entries are drawn afresh every time.
export function onRemoveClick(remove: (login: string) => unknown): void {
  document.getElementById(LIST_ID)?.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest<HTMLElement>("button[data-channel-login]") : null;
    if (button) void remove(button.dataset.channelLogin ?? "");
  });
}

export function showViewerResponse(text: string): void {
  showResponseBanner("viewer-response-banner", "viewer-response-message", text);
}

export function dismissViewerResponse(): void {
  hideOverlay("viewer-response-banner");
}
