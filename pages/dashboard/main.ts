// Entry of the dashboard page (index.html): the features this version has, wired together,
// then start-up.

import { runGuardedStep } from "../shell/guardedStep";
import { traceStartup } from "../shell/startupTrace";
import { openChatFeed } from "../chatView/chatFeed";
import type { AddedFeatures } from "./features";
import { createAppearance } from "./appearance/appearanceFeature";
import { createAppMode } from "./appMode/appModeFeature";
import { createChatDock } from "./chatDock/chatDockFeature";
import { createChatPopout } from "./chatDock/chatPopout";
import { createModerationLog } from "./moderationLog/moderationLogFeature";
import { createUserCard } from "./userCard/userCardFeature";
import { createBans } from "./bans/bansFeature";
import { createBlockedTerms } from "./blockedTerms/blockedTermsFeature";
import { createRaids } from "./raids/raidsFeature";
import { createServiceClient } from "./service/serviceFeature";
import { createSetupWizard } from "./setupWizard/setupWizardFeature";
import { startDashboard } from "./startDashboard";
import { createTextToSpeech } from "./textToSpeech/textToSpeechFeature";
import { createUpdates } from "./updates/updatesFeature";
import { createViewerChannels } from "./viewerChannels/viewerChannelsFeature";
import { wireDashboard } from "./wiring";

traceStartup("first script");

// The features built on top of the connection and the MAIN view that this version has.
// The operating modes refresh the roster, which the wiring builds; it is bound once built.
let refreshDashboard: () => unknown = () => undefined;
const viewerChannels = createViewerChannels();
// One chat feed handle for the dock and the pop-out: what the dock shows and that the chat
// window has closed go out on the same channel.
const postToChatFeed = openChatFeed();
const userCard = createUserCard();
const moderationLog = createModerationLog();
moderationLog.onRecorded(userCard.noteModeration);
const chatDock = createChatDock({ postToFeed: postToChatFeed, openUserCard: (target) => userCard.openUserCard(target) });
// Speech reads the chat the dock's pipeline publishes: decoded once, each message once.
const textToSpeech = createTextToSpeech({ subscribeToChat: chatDock.onChatBatch });
const added: AddedFeatures = {
  chatDock,
  chatPopout: createChatPopout({ postToFeed: postToChatFeed }),
  serviceClient: createServiceClient(),
  raids: createRaids(),
  viewerChannels,
  textToSpeech,
  moderationLog,
  userCard,
  bans: createBans(),
  blockedTerms: createBlockedTerms(),
  updates: createUpdates(),
  appearance: createAppearance(),
  setupWizard: createSetupWizard(),
  appMode: createAppMode({
    refreshDashboard: () => refreshDashboard(),
    loadViewerChannels: viewerChannels.loadViewerChannels,
    setChatChannelLabel: chatDock.setChatChannelLabel,
    showChannelChat: chatDock.showChannelChat,
    loadHeldMessages: chatDock.loadHeldMessages,
    setTtsContext: textToSpeech.setTtsContext,
  }),
};

const features = wireDashboard(added);
refreshDashboard = features.roster.refreshDashboard;

// The chat event handlers are registered once, before start-up, so that no event of the first
// EventSub session can arrive before its handlers exist.
if (features.chatDock) await runGuardedStep("[Dashboard] Registering chat event handlers", features.chatDock.registerChatEventHandlers);
// Speech comes after the dock, so a message is shown before it is read aloud.
if (features.textToSpeech) await runGuardedStep("[Dashboard] Registering text-to-speech", features.textToSpeech.registerChatMessageHandler);
if (features.moderationLog) await runGuardedStep("[Dashboard] Registering the mod log", features.moderationLog.registerModerationLog);
if (features.userCard) await runGuardedStep("[Dashboard] Binding the user card", features.userCard.registerUserCard);
if (features.bans) await runGuardedStep("[Dashboard] Following unban requests and bans", features.bans.registerBans);
if (features.blockedTerms) await runGuardedStep("[Dashboard] Binding the blocked terms", features.blockedTerms.registerBlockedTerms);
void startDashboard(features);
