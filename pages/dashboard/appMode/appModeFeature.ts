// The three operating modes: restoring the mode the service remembers, changing it, choosing
// the moderated channel, and moving the page's channel-bound parts to the working channel.

import { fetchModeratedChannels } from "../../twitch/helixApi";
import { setEventSubActingUser } from "../../twitch/eventSubSubscriptions";
import { startEventSub, stopEventSub } from "../../twitch/eventSubSession";
import { updateChannelHeading } from "../page/header";
import { pageState, type AppModeName } from "../page/pageState";
import { showView } from "../page/views";
import { workingChannel } from "../page/workingChannel";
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
import { drawModeratorPicker, hidePicker, showPickerOnly } from "./moderatorPicker";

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
  // Brings the working channel of the stored mode to life once connected.
  restoreAppMode: () => Promise<void>;
}

const UNABLE_TO_SWITCH = "Unable to switch modes right now. Please try again.";

function showModeInSelect(mode: AppModeName): void {
  const select = document.getElementById("app-mode-select") as HTMLSelectElement | null;
  if (select) select.value = mode;
}

export function createAppMode(handOver: AppModeHandOver): AppModeFeature {
  // A switch asked for while one runs is not dropped: the running one goes round again for the
  // channel of that moment, so the dock, the EventSub session and the roster end on one channel.
  let switchAgain = false;
  let channelSwitchInProgress = false;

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
    if (pageState.appMode.mode === "moderator") {
      const { clientId, accessToken, broadcasterId } = pageState.credentials;
      const { channels, error } = await fetchModeratedChannels(clientId, accessToken, broadcasterId);
      pageState.moderatedChannels = channels;
      const target = pageState.appMode.targetBroadcasterId;
      if (!target || !channels.some((channel) => channel.broadcasterId === target)) {
        pageState.appMode = { ...pageState.appMode, targetBroadcasterId: null, targetChannelName: null };
        drawModeratorPicker(channels, error, { retry: () => applyAppMode(), choose: chooseModeratorTarget });
        showPickerOnly();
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
      window.alert(UNABLE_TO_SWITCH);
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
  return { changeAppMode, chooseModeratorTarget, applyAppMode, restoreAppMode };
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
      window.alert(raidConfigRefusal());
    },
    true,
  );
}
