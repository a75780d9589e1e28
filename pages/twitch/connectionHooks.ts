// What the connection check and the disconnect hand to the modules that come after them: the
// chat dock's label, the operating mode, the channel information, the update check and the raid
// countdown. Each does nothing (or the least that keeps the page consistent) until its module
// installs the real operation.

import { getClock } from "../dashboard/clock";
import { pageState } from "../dashboard/pageState";

type Task = () => Promise<unknown> | unknown;

export interface ConnectionHooks {
  setChatChannelLabel: (channelName: string) => Promise<unknown> | unknown;
  restoreAppMode: Task;
  loadChannelInformation: Task;
  // Started without waiting; opens the update dialog itself when a newer version exists.
  checkForUpdatesInBackground: Task;
  // Stops the raid countdown and forgets the raid in progress.
  stopRaidCountdown: Task;
}

const nothing = (): void => {};

function neutralHooks(): ConnectionHooks {
  return {
    setChatChannelLabel: nothing,
    restoreAppMode: nothing,
    loadChannelInformation: nothing,
    checkForUpdatesInBackground: nothing,
    // The countdown's handle and the raid live in the page state, so a disconnect can end them
    // even before the raid module takes this over.
    stopRaidCountdown: () => {
      if (pageState.timers.raidCountdown !== null) getClock().clearInterval(pageState.timers.raidCountdown);
      pageState.timers.raidCountdown = null;
      pageState.activeRaid = null;
    },
  };
}

export const connectionHooks: ConnectionHooks = neutralHooks();

export function installConnectionHooks(hooks: Partial<ConnectionHooks>): void {
  Object.assign(connectionHooks, hooks);
}

export function resetConnectionHooks(): void {
  Object.assign(connectionHooks, neutralHooks());
}
