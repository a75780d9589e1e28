// What the connection hands to the page's other features once Twitch is connected (and takes
// back on disconnect). A feature the page does not have leaves its member out.

import type { PeriodicRefreshTasks } from "../page/periodicRefreshes";

type Task = () => unknown;

export interface ConnectionHandOver {
  // The repeating refreshes started once the token is confirmed.
  refreshes: PeriodicRefreshTasks;
  // Brings the working channel to life (heading, EventSub session, first refresh).
  restoreAppMode?: Task;
  loadChannelInformation?: Task;
  setChatChannelLabel?: (channelName: string) => unknown;
  // Started without waiting; opens the update dialog itself when a newer version exists.
  checkForUpdatesInBackground?: Task;
  // Stops the raid countdown and forgets the raid in progress.
  stopRaidCountdown?: Task;
  // Reloads the raid list after the settings were saved.
  loadRaidTargets?: Task;
}
