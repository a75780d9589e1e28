// Entry of the dashboard page (index.html): the features this version has, wired together,
// then start-up.

import { runGuardedStep } from "../shell/guardedStep";
import { traceStartup } from "../shell/startupTrace";
import type { AddedFeatures } from "./features";
import { createAppMode } from "./appMode/appModeFeature";
import { createChatDock } from "./chatDock/chatDockFeature";
import { pageState } from "./page/pageState";
import { createServiceClient } from "./service/serviceFeature";
import { startDashboard } from "./startDashboard";
import { createUpdates } from "./updates/updatesFeature";
import { createViewerChannels } from "./viewerChannels/viewerChannelsFeature";
import { wireDashboard } from "./wiring";

traceStartup("first script");

// The features built on top of the connection and the MAIN view that this version has.
// The operating modes refresh the roster, which the wiring builds; it is bound once built.
let refreshDashboard: () => unknown = () => undefined;
const viewerChannels = createViewerChannels();
// The risk hints look up every message's author; they use the page's copy of the credentials
// rather than read the credential store once per message.
const chatDock = createChatDock({ riskCredentials: () => pageState.credentials });
const added: AddedFeatures = {
  chatDock,
  serviceClient: createServiceClient(),
  viewerChannels,
  updates: createUpdates(),
  appMode: createAppMode({
    refreshDashboard: () => refreshDashboard(),
    loadViewerChannels: viewerChannels.loadViewerChannels,
    setChatChannelLabel: chatDock.setChatChannelLabel,
    showChannelChat: chatDock.showChannelChat,
    loadHeldMessages: chatDock.loadHeldMessages,
  }),
};

const features = wireDashboard(added);
refreshDashboard = features.roster.refreshDashboard;

// The chat event handlers are registered once, before start-up, so that no event of the first
// EventSub session can arrive before its handlers exist.
if (features.chatDock) await runGuardedStep("[Dashboard] Registering chat event handlers", features.chatDock.registerChatEventHandlers);
void startDashboard(features);
