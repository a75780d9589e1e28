// The channel the dashboard works on: the moderated channel while moderator mode has a target,
// else the user's own channel.

import type { DashboardState } from "./pageState";

export interface WorkingChannel {
  id: string;
  name: string;
}

export function workingChannel(state: DashboardState): WorkingChannel {
  const { mode, targetBroadcasterId, targetChannelName } = state.appMode;
  if (mode === "moderator" && targetBroadcasterId) return { id: targetBroadcasterId, name: targetChannelName ?? "" };
  return { id: state.credentials.broadcasterId, name: state.credentials.broadcasterName };
}
