// The 30-second lock after a mode or target change, counted down in the header, and the
// 60-second closing of RAID CONFIG after leaving moderator mode.

import { getClock } from "../../shell/clock";
import { pageState } from "../page/pageState";

export const MODE_COOLDOWN_MS = 30_000;
export const RAID_CONFIG_LOCK_MS = 60_000;

function setControlsLocked(locked: boolean, secondsLeft = 0): void {
  const select = document.getElementById("app-mode-select") as HTMLSelectElement | null;
  if (select) select.disabled = locked;
  const status = document.getElementById("app-mode-status");
  if (status) status.textContent = locked ? `Switching modes… please wait ${secondsLeft}s.` : "";
  // The channel already moderated stays unchosen whatever the lock says.
  for (const button of document.querySelectorAll<HTMLButtonElement>("#moderator-picker-list button")) {
    button.disabled = locked || button.getAttribute("aria-current") === "true";
  }
}

export function isCooldownRunning(): boolean {
  return getClock().now() < pageState.modeCooldownUntil;
}

function stopTicker(): void {
  if (pageState.timers.modeCooldown !== null) getClock().clearInterval(pageState.timers.modeCooldown);
  pageState.timers.modeCooldown = null;
}

function tick(): void {
  const left = pageState.modeCooldownUntil - getClock().now();
  if (left <= 0) {
    stopTicker();
    setControlsLocked(false);
    return;
  }
  setControlsLocked(true, Math.ceil(left / 1000));
}

export function startModeCooldown(durationMs = MODE_COOLDOWN_MS): void {
  pageState.modeCooldownUntil = getClock().now() + durationMs;
  stopTicker();
  tick();
  pageState.timers.modeCooldown = getClock().setInterval(tick, 1_000);
}

export function endModeCooldownEarly(): void {
  stopTicker();
  pageState.modeCooldownUntil = 0;
  setControlsLocked(false);
}

// Picker buttons drawn while the cooldown runs start out locked.
export function applyCooldownToPicker(): void {
  if (isCooldownRunning()) tick();
}

export function isRaidConfigOpen(): boolean {
  return pageState.appMode.mode !== "moderator" && getClock().now() >= pageState.raidConfigLockedUntil;
}

export function updateRaidConfigButton(): void {
  const button = document.getElementById("nav-button-raid") as HTMLButtonElement | null;
  if (!button) return;
  const open = isRaidConfigOpen();
  button.disabled = !open;
  button.classList.toggle("nav-disabled", !open);
}

let raidLockTimer: number | null = null;

export function lockRaidConfigAfterModeratorMode(): void {
  const clock = getClock();
  pageState.raidConfigLockedUntil = clock.now() + RAID_CONFIG_LOCK_MS;
  if (raidLockTimer !== null) clock.clearTimeout(raidLockTimer);
  raidLockTimer = clock.setTimeout(() => {
    raidLockTimer = null;
    updateRaidConfigButton();
  }, RAID_CONFIG_LOCK_MS);
}

export function raidConfigRefusal(): string {
  return pageState.appMode.mode === "moderator"
    ? "Raid Config is unavailable while in Moderator Mode."
    : "Raid Config is temporarily unavailable after leaving Moderator Mode. Please wait a moment.";
}
