// Drawing the raid targets in both places: every target in RAID CONFIG, the live ones with their
// RAID buttons in the MAIN view. Drawing never sorts. Names, titles, categories and image
// addresses come from Twitch and the service and are escaped.

import { escapeHtml } from "../../shell/escapeHtml";
import { getClock } from "../../shell/clock";
import { startGuardedStep } from "../../shell/guardedStep";
import { hideOverlay, showResponseBanner } from "../page/overlays";
import { pageState, type RaidTarget } from "../page/pageState";
import { shownName, statusLine, streamDuration } from "./raidTargetRecords";
import { isOwnChannelLive } from "./ownChannelLive";

export const CONFIG_LIST_ID = "raid-config-targets";
export const MAIN_LIST_ID = "raid-targets";

function avatar(target: RaidTarget | null, className: string): string {
  if (!target?.profileImageUrl) return `<div class="${className}">?</div>`;
  const alt = `${shownName(target)} profile`;
  return `<div class="${className}"><img src="${escapeHtml(target.profileImageUrl)}" alt="${escapeHtml(alt)}"></div>`;
}

function line(text: string, className = ""): string {
  return `<div${className ? ` class="${className}"` : ""}>${escapeHtml(text)}</div>`;
}

function configEntry(target: RaidTarget, nowMs: number): string {
  const duration = streamDuration(target, nowMs);
  const details =
    `<strong>${escapeHtml(shownName(target).toUpperCase())}</strong>` +
    line(statusLine(target), "raid-status-line") +
    (target.targetChannelTitle ? line(target.targetChannelTitle, "raid-stream-title") : "") +
    (duration ? line(duration, "raid-stream-duration") : "");
  return (
    `<article class="raid-config-target">${avatar(target, "raid-config-avatar")}` +
    `<div class="raid-config-details">${details}</div>` +
    `<span class="raid-status${target.isLive ? " online" : ""}">${target.isLive ? "ONLINE" : "OFFLINE"}</span>` +
    `<button type="button" class="raid-target-remove" data-raid-target="${escapeHtml(target.channelName)}">X</button>` +
    `</article>`
  );
}

export const OWN_CHANNEL_OFFLINE = "You must be live to start a raid";

// Why a RAID button cannot be used now, or null when it can. A raid leaves from the user's own
// channel, so that channel must be live, whichever channel the dashboard works on.
export function raidButtonRefusal(target: RaidTarget): string | null {
  if (pageState.activeRaid) return "A raid is already in progress";
  if (!isOwnChannelLive()) return OWN_CHANNEL_OFFLINE;
  if (!target.isLive) return "Target must be live to start a raid";
  return null;
}

function raidButton(target: RaidTarget): string {
  const refusal = raidButtonRefusal(target);
  const name = escapeHtml(`Raid ${shownName(target)}`);
  if (refusal) {
    const reason = escapeHtml(refusal);
    return `<button type="button" class="raid-button" disabled title="${reason}" aria-label="${name}" aria-description="${reason}">RAID</button>`;
  }
  return (
    `<button type="button" class="raid-button" data-target-user-id="${escapeHtml(target.targetUserId)}" ` +
    `data-target-login="${escapeHtml(target.channelName)}" aria-label="${name}">RAID</button>`
  );
}

function mainEntry(target: RaidTarget | null, title: string, lines: string[], button: string): string {
  return (
    `<div class="raid-target">${avatar(target, "raid-avatar")}` +
    `<div class="raid-target-details"><strong>${escapeHtml(title)}</strong>${lines.map((text) => line(text)).join("")}</div>` +
    `${button}</div>`
  );
}

export function renderRaidTargets(): void {
  const configList = document.getElementById(CONFIG_LIST_ID);
  const mainList = document.getElementById(MAIN_LIST_ID);
  const targets = pageState.raidTargets;
  if (targets.length === 0) {
    if (configList) {
      configList.innerHTML = `<div class="raid-config-card raid-config-empty">Add channels above to create your local raid target list.</div>`;
    }
    if (mainList) {
      mainList.innerHTML = mainEntry(
        null,
        "RAID TARGETS",
        ["Configure your saved channels in Raid Config."],
        `<button type="button" class="raid-button" disabled>RAID</button>`,
      );
    }
    return;
  }
  const nowMs = getClock().now();
  if (configList) configList.innerHTML = targets.map((target) => configEntry(target, nowMs)).join("");
  if (!mainList) return;
  const live = targets.filter((target) => target.isLive);
  mainList.innerHTML =
    live.length === 0
      ? mainEntry(null, "NO LIVE RAID TARGETS", ["Saved offline targets remain available in Raid Config."], "")
      : live
          .map((target) =>
            mainEntry(
              target,
              shownName(target).toUpperCase(),
              [statusLine(target), ...(target.targetChannelTitle ? [target.targetChannelTitle] : [])],
              raidButton(target),
            ),
          )
          .join("");
}

export function showRaidResponse(text: string): void {
  showResponseBanner("raid-response-banner", "raid-response-message", text);
}

export function dismissRaidResponse(): void {
  hideOverlay("raid-response-banner");
}

// One listener per list: the entries are drawn afresh every time. Disabled buttons get no
// clicks, so only the enabled RAID buttons reach `launch`.
export function onRaidListClicks(launch: (userId: string, login: string) => unknown, remove: (channelName: string) => unknown): void {
  document.getElementById(MAIN_LIST_ID)?.addEventListener("click", (event) => {
    const button =
      event.target instanceof Element ? event.target.closest<HTMLButtonElement>("button.raid-button[data-target-user-id]") : null;
    if (!button || button.disabled) return;
    startGuardedStep("[Raid] RAID button", () => launch(button.dataset.targetUserId ?? "", button.dataset.targetLogin ?? ""));
  });
  document.getElementById(CONFIG_LIST_ID)?.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest<HTMLElement>("button[data-raid-target]") : null;
    if (button) startGuardedStep("[RaidConfig] Remove button", () => remove(button.dataset.raidTarget ?? ""));
  });
  // A profile picture that does not load (gone, or no network) leaves the neutral "?" avatar
  // instead of WebKit's broken-image icon. Load errors do not bubble, hence the capture.
  for (const id of [MAIN_LIST_ID, CONFIG_LIST_ID]) {
    document.getElementById(id)?.addEventListener(
      "error",
      (event) => {
        const image = event.target;
        if (!(image instanceof HTMLImageElement)) return;
        const holder = image.parentElement;
        if (holder?.classList.contains("raid-avatar") || holder?.classList.contains("raid-config-avatar")) holder.replaceChildren("?");
      },
      true,
    );
  }
}
