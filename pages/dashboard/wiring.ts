// Builds the dashboard's features and passes each one what it hands over to the others. This is
// the one place that says which features the page has.

import { createChatModes } from "./chatModes/chatModesFeature";
import { createConnection } from "./connection/connectionFeature";
import { createDisplaySettings } from "./displaySettings/displaySettingsFeature";
import { applyWallpaper, createWallpaper } from "./displaySettings/wallpaper";
import type { AddedFeatures, DashboardFeatures } from "./features";
import { createRoster } from "./roster/rosterFeature";
import { streamInfoFeature } from "./streamInfo/streamInfoFeature";

// The features this module builds itself are always there.
export type WiredDashboard = DashboardFeatures &
  Required<Pick<DashboardFeatures, "roster" | "streamInfo" | "chatModes" | "displaySettings">>;

// Call once the page's markup is there: the roster binds its grids' action buttons.
export function wireDashboard(added: AddedFeatures): WiredDashboard {
  const { chatDock, raids, appMode, viewerChannels, serviceClient, updates, textToSpeech, userCard } = added;
  const postDockNotice = chatDock?.postDockNotice;

  const streamInfo = streamInfoFeature;
  const chatModes = createChatModes(postDockNotice);
  const roster = createRoster({
    applyChatSettings: chatModes.applyChatSettings,
    cacheStreamInfo: streamInfo.cacheStreamInfo,
    showStreamPreview: streamInfo.showStreamPreview,
    showCachedStreamInfo: streamInfo.showCachedStreamInfo,
    ...(textToSpeech && { setTtsContext: textToSpeech.setTtsContext }),
    ...(raids && { checkActiveRaid: raids.checkActiveRaid }),
    ...(postDockNotice && { postDockNotice }),
    ...(userCard && { openUserCard: userCard.openUserCard }),
  });
  const connection = createConnection({
    refreshes: {
      refreshDashboard: roster.refreshDashboard,
      refreshMemberFlags: roster.refreshMemberFlags,
      ...(serviceClient && { sendHeartbeat: serviceClient.sendHeartbeat }),
      ...(raids && { refreshRaidTargets: raids.refreshRaidTargets }),
      ...(viewerChannels && { refreshViewerChannels: viewerChannels.refreshViewerChannels }),
    },
    // The operating modes own the working channel and bring it to life once connected.
    ...(appMode && { restoreAppMode: appMode.restoreAppMode }),
    loadChannelInformation: streamInfo.loadChannelInformation,
    ...(chatDock && { setChatChannelLabel: chatDock.setChatChannelLabel }),
    ...(updates && { checkForUpdatesInBackground: updates.checkForUpdatesInBackground }),
    ...(raids && { stopRaidCountdown: raids.stopRaidCountdown, loadRaidTargets: raids.loadRaidTargets }),
  });
  const { chatPopout } = added;
  const displaySettings = createDisplaySettings({
    showRosterLayout: roster.showRosterLayout,
    applyWallpaper,
    redrawRoster: roster.redrawRoster,
    ...(chatPopout && { setChatDockPlacement: chatPopout.setChatDockPlacement }),
    ...(textToSpeech && { setTtsEnabled: textToSpeech.setTtsEnabled, saveTtsVoice: textToSpeech.saveTtsVoice }),
  });
  const wallpaper = createWallpaper({ storeDisplaySettingsForm: displaySettings.storeDisplaySettingsForm });
  return { ...added, connection, roster, streamInfo, chatModes, displaySettings, wallpaper };
}
