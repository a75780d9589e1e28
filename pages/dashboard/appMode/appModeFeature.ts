// The three operating modes: restoring the mode the service remembers, changing it, choosing
// the moderated channel, and moving the page's channel-bound parts to the working channel.

import { fetchModeratedChannels } from "../../twitch/helixApi";
import { setEventSubActingUser } from "../../twitch/eventSubSubscriptions";
import { startEventSub, stopEventSub } from "../../twitch/eventSubSession";
import { listenOn } from "../page/controls";
import { updateChannelHeading } from "../page/header";
import { pageState, type AppModeName } from "../page/pageState";
import { showView } from "../page/views";
import { workingChannel } from "../page/workingChannel";
import { showNotice } from "../../ui/dialogs";
import { appModeFromState, getAppModeState, isModeName, setModeOnService, setModeratorTargetOnService } from "./appModeSync";
import {
  endModeCooldownEarly,
  isCooldownRunning,
  isRaidConfigOpen,
  lockRaidConfigAfterModeratorMode,
  raidConfigRefusal,
  startModeCooldown,
  updateRaidConfigButton,
} from "./modeCooldown";
import {
  drawModeratorPicker,
  hidePicker,
  isPickerShowingError,
  isPickerShown,
  setPickerStatus,
  showPickerLoading,
  showPickerOnly,
} from "./moderatorPicker";

type Step = () => Promise<unknown> | unknown;

// What the other features hand over; a step of a feature this version lacks is absent.
export interface AppModeHandOver {
  refreshDashboard: Step;
  setChatChannelLabel?: (name: string) => Promise<void> | void;
  showChannelChat?: (channelId: string) => Promise<unknown> | unknown;
  loadHeldMessages?: (channelId: string) => Promise<unknown> | unknown;
  setTtsContext?: (accessToken: string, channelId: string) => Promise<void> | void;
  loadViewerChannels?: Step;
}

export interface AppModeFeature {
  changeAppMode: (mode: string) => Promise<void> | void;
  chooseModeratorTarget: (id: string, name: string) => Promise<void>;
  applyAppMode: (initialLoad?: boolean) => Promise<void>;
  // CHANGE CHANNEL: the picker, read afresh, over whatever view was showing.
  openModeratorPicker: () => Promise<void>;
  // Brings the working channel of the stored mode to life once connected.
  restoreAppMode: () => Promise<void>;
}

const UNABLE_TO_SWITCH = "Unable to switch modes right now. Please try again.";
const CHOOSE_A_CHANNEL_FIRST = "Choose a channel to moderate first, or change the MODE to work on your own channel.";
const CHANGE_CHANNEL_BUTTON_ID = "btn-change-moderated-channel";

function hasTarget(): boolean {
  return pageState.appMode.mode === "moderator" && Boolean(pageState.appMode.targetBroadcasterId);
}

function dropTarget(): void {
  pageState.appMode = { ...pageState.appMode, targetBroadcasterId: null, targetChannelName: null };
}

function updateChangeChannelButton(): void {
  document.getElementById(CHANGE_CHANNEL_BUTTON_ID)?.classList.toggle("hidden", pageState.appMode.mode !== "moderator");
}

// The name of the dashboard view showing, or none while the picker is the view.
function activeViewName(): string | null {
  const view = document.querySelector<HTMLElement>(".dashboard-view.active");
  return view?.id.startsWith("view-") ? view.id.slice("view-".length) : null;
}

// Reads the user's moderated channels and tells whether the target is among them. A listed
// target takes the login Twitch gives now: a channel keeps its ID when renamed, not its login.
async function readModeratedChannels(): Promise<{ error: string | null; targetListed: boolean }> {
  const { clientId, accessToken, broadcasterId } = pageState.credentials;
  const { channels, error } = await fetchModeratedChannels(clientId, accessToken, broadcasterId);
  pageState.moderatedChannels = channels;
  const target = pageState.appMode.targetBroadcasterId;
  const listed = target ? channels.find((channel) => channel.broadcasterId === target) : undefined;
  if (listed?.broadcasterName) pageState.appMode = { ...pageState.appMode, targetChannelName: listed.broadcasterName };
  return { error, targetListed: listed !== undefined };
}

function showModeInSelect(mode: AppModeName): void {
  const select = document.getElementById("app-mode-select") as HTMLSelectElement | null;
  if (select) select.value = mode;
}

export function createAppMode(handOver: AppModeHandOver): AppModeFeature {
  // A switch asked for while one runs is not dropped: the running one goes round again for the
  // channel of that moment, so the dock, the EventSub session and the roster end on one channel.
  let switchAgain = false;
  let channelSwitchInProgress = false;
  // Where BACK leaves the picker for: the view CHANGE CHANNEL was pressed on.
  let pickerReturnView = "main";

  function drawPicker(error: string | null, leavable: boolean): void {
    drawModeratorPicker(
      pageState.moderatedChannels,
      error,
      { retry: leavable ? openModeratorPicker : () => applyAppMode(), choose: chooseModeratorTarget },
      pageState.appMode.targetBroadcasterId,
    );
    showPickerOnly(leavable);
  }

  async function switchChannelOnce(initialLoad: boolean): Promise<void> {
    const channel = workingChannel(pageState);
    const { clientId, accessToken, broadcasterId } = pageState.credentials;
    stopEventSub();
    await handOver.showChannelChat?.(channel.id);
    if (!initialLoad) await handOver.loadHeldMessages?.(channel.id);
    await handOver.setTtsContext?.(accessToken, channel.id);
    // Twitch wants the token's own user in the conditions; on a moderated channel that is not
    // the channel.
    setEventSubActingUser(broadcasterId);
    if (channel.id && clientId && accessToken) startEventSub({ clientId, accessToken, broadcasterId: channel.id });
    await handOver.refreshDashboard();
    if (pageState.appMode.mode === "viewer") await handOver.loadViewerChannels?.();
  }

  async function applyAppMode(initialLoad = false): Promise<void> {
    updateChangeChannelButton();
    if (pageState.appMode.mode === "moderator") {
      const { error, targetListed } = await readModeratedChannels();
      if (!targetListed) {
        dropTarget();
        drawPicker(error, false);
        updateRaidConfigButton();
        return;
      }
    }
    hidePicker();
    updateRaidConfigButton();
    updateChannelHeading();
    await handOver.setChatChannelLabel?.(workingChannel(pageState).name);
    showView(pageState.appMode.mode === "viewer" ? "viewer" : "main");

    if (channelSwitchInProgress) {
      switchAgain = true;
      return;
    }
    channelSwitchInProgress = true;
    try {
      let first = true;
      do {
        switchAgain = false;
        await switchChannelOnce(initialLoad && first);
        first = false;
      } while (switchAgain);
    } finally {
      channelSwitchInProgress = false;
    }
  }

  async function openModeratorPicker(): Promise<void> {
    if (pageState.appMode.mode !== "moderator") return;
    pickerReturnView = activeViewName() ?? pickerReturnView;
    showPickerOnly(hasTarget());
    showPickerLoading();
    document.getElementById("moderator-picker-heading")?.focus();
    const { error, targetListed } = await readModeratedChannels();
    // Gone elsewhere, or out of moderator mode, while the list was read: nothing to draw.
    if (pageState.appMode.mode !== "moderator" || !isPickerShown()) return;
    // A failed read says nothing about the channel worked on, so only a complete list without
    // it ends it.
    if (!targetListed && !error) dropTarget();
    drawPicker(error, hasTarget());
  }

  // Through the navigation button itself, so the view opens as a click on it would.
  function leavePicker(): void {
    if (!hasTarget()) return;
    const button = document.querySelector<HTMLElement>(`#dashboard-nav .nav-button[data-view="${pickerReturnView}"]`);
    if (button) button.click();
    else showView(pickerReturnView);
    document.getElementById(CHANGE_CHANNEL_BUTTON_ID)?.focus();
  }

  function wirePickerControls(): void {
    listenOn(document.getElementById(CHANGE_CHANNEL_BUTTON_ID), "click", "change moderated channel", openModeratorPicker);
    listenOn(document.getElementById("btn-close-moderator-picker"), "click", "leave moderator picker", leavePicker);
    // Without a valid target the dashboard has no channel of the mode to show, so the picker
    // holds against the navigation (checked before any navigation button sees the click).
    document.getElementById("dashboard-nav")?.addEventListener(
      "click",
      (event) => {
        if (pageState.appMode.mode !== "moderator" || hasTarget()) return;
        if (!(event.target instanceof Element) || !event.target.closest(".nav-button")) return;
        event.preventDefault();
        event.stopPropagation();
        showPickerOnly(false);
        if (!isPickerShowingError()) setPickerStatus(CHOOSE_A_CHANNEL_FIRST);
      },
      true,
    );
  }

  async function restoreAppMode(): Promise<void> {
    const { broadcasterId, accessToken } = pageState.credentials;
    if (!broadcasterId || !accessToken) return;
    const result = await getAppModeState(pageState.credentials);
    if (result.success) pageState.appMode = appModeFromState(result.state, "streamer");
    else
      console.warn(
        "[AppModeSync] Unable to read the stored mode:",
        "reason" in result ? result.reason : "error" in result ? result.error : "",
      );
    showModeInSelect(pageState.appMode.mode);
    await applyAppMode(true);
  }

  async function changeAppMode(chosen: string): Promise<void> {
    const before = pageState.appMode.mode;
    if (isCooldownRunning() || !isModeName(chosen)) {
      showModeInSelect(before);
      return;
    }
    if (chosen === before) return;
    startModeCooldown();
    const result = await setModeOnService(pageState.credentials, chosen);
    if (!result.success) {
      showModeInSelect(pageState.appMode.mode);
      if ("reason" in result && result.reason === "mode_change_cooldown_active") return;
      void showNotice(UNABLE_TO_SWITCH);
      endModeCooldownEarly();
      return;
    }
    pageState.appMode = appModeFromState(result.state, chosen);
    if (before === "moderator" && pageState.appMode.mode !== "moderator") lockRaidConfigAfterModeratorMode();
    showModeInSelect(pageState.appMode.mode);
    await applyAppMode();
  }

  async function chooseModeratorTarget(id: string, name: string): Promise<void> {
    if (isCooldownRunning()) return;
    startModeCooldown();
    const result = await setModeratorTargetOnService(pageState.credentials, id, name);
    if (!result.success) {
      const status = document.getElementById("moderator-picker-status");
      if (status) {
        status.textContent =
          "reason" in result && result.reason === "target_not_moderated"
            ? "Twitch no longer lists you as a moderator of that channel."
            : "Unable to set that target right now. Please try again.";
      }
      endModeCooldownEarly();
      return;
    }
    pageState.appMode = appModeFromState(result.state, "moderator");
    showModeInSelect(pageState.appMode.mode);
    await applyAppMode();
  }

  guardRaidConfigNavigation();
  wirePickerControls();
  return { changeAppMode, chooseModeratorTarget, applyAppMode, restoreAppMode, openModeratorPicker };
}

// Checked before the navigation sees the click (capture phase), so a closed RAID CONFIG never
// opens, whatever else listens on the button.
function guardRaidConfigNavigation(): void {
  const button = document.getElementById("nav-button-raid");
  button?.addEventListener(
    "click",
    (event) => {
      if (isRaidConfigOpen()) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      showView("main");
      void showNotice(raidConfigRefusal());
    },
    true,
  );
}
