// The channel's chat restrictions (emote-only, followers-only, subscribers-only, slow mode):
// a quiet read for the periodic refresh and a throwing change for the mode buttons and PANIC.

import { failUnlessOk, firstEntry, getHelixAnswer, parsedBody, quietRead, sendHelixWrite } from "./helixCalls";
import { isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixAddress } from "./helixTransport";
import type { HelixAnswer, HelixChatSettings } from "./helixTypes";

function chatSettingsAddress(broadcasterId: string, moderatorId: string): string {
  return helixAddress("/chat/settings", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId],
  ]);
}

export async function fetchChatSettings(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string,
): Promise<HelixChatSettings | null> {
  if ([clientId, accessToken, broadcasterId, moderatorId].some(isBlank)) return null;
  return quietRead<HelixChatSettings | null>("fetchChatSettings", null, () =>
    readChatSettings(clientId, accessToken, broadcasterId, moderatorId),
  );
}

// Fails instead of answering none, for the dashboard refresh.
export async function readChatSettings(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string,
): Promise<HelixChatSettings | null> {
  return firstEntry(await getHelixAnswer<HelixChatSettings>(chatSettingsAddress(broadcasterId, moderatorId), clientId, accessToken));
}

export async function updateChatSettings(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string,
  changes: Partial<HelixChatSettings>,
): Promise<HelixChatSettings | null> {
  if ([clientId, accessToken, broadcasterId, moderatorId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  const address = chatSettingsAddress(broadcasterId, moderatorId);
  const response = await sendHelixWrite("PATCH", address, clientId, accessToken, changes);
  await failUnlessOk(response);
  const answer = (await parsedBody(response)) as HelixAnswer<HelixChatSettings> | null;
  return answer && typeof answer === "object" ? firstEntry(answer) : null;
}
