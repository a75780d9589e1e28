// Clears a channel's whole chat: Twitch's Delete Chat Messages without a message ID removes every
// message. Twitch wants the token's own user as `moderator_id`: the broadcaster on their own
// channel, the moderator on a moderated one. A refusal carries Twitch's own message.

import { isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixRequest } from "./helixRequest";
import { helixAddress, helixHeaders } from "./helixTransport";

export async function clearChat(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  moderatorId: string = broadcasterId,
): Promise<void> {
  if ([clientId, accessToken, broadcasterId].some(isBlank)) throw new Error(MISSING_CHANNEL);
  const address = helixAddress("/moderation/chat", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
  ]);
  await helixRequest(address, { method: "DELETE", headers: helixHeaders("Client-Id", clientId, accessToken) });
}
