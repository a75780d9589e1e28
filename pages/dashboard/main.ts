// Entry of the dashboard page (index.html): the features this version has, wired together,
// then start-up.

import { runGuardedStep } from "../shell/guardedStep";
import type { AddedFeatures } from "./features";
import { startDashboard } from "./startDashboard";
import { wireDashboard } from "./wiring";

// The features built on top of the connection and the MAIN view that this version has.
const added: AddedFeatures = {};

const features = wireDashboard(added);

// The chat event handlers are registered once, before start-up, so that no event of the first
// EventSub session can arrive before its handlers exist.
const { chatDock } = features;
if (chatDock) await runGuardedStep("[Dashboard] Registering chat event handlers", chatDock.registerChatEventHandlers);
void startDashboard(features);

