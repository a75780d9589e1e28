// The chat dock's requests: send a message as the channel, delete a message, warn a chatter,
// and allow or deny a message AutoMod is holding. They go through `helixRequest`, spell the
// header `Client-Id`, and check no arguments: the chat dock only offers them with a channel.

import { helixRequest } from "./helixRequest";
import { helixAddress, helixHeaders } from "./helixTransport";

function jsonRequest(method: "POST", clientId: string, accessToken: string, body: unknown): RequestInit {
  return { method, headers: helixHeaders("Client-Id", clientId, accessToken, true), body: JSON.stringify(body) };
}

// Twitch wants the token's own user as `sender_id` and `moderator_id`: the channel itself on the
// user's own channel, the moderator on a moderated one.
export function sendChatMessage(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  text: string,
  senderId: string = broadcasterId,
) {
  return helixRequest(
    helixAddress("/chat/messages"),
    jsonRequest("POST", clientId, accessToken, {
      broadcaster_id: broadcasterId,
      sender_id: senderId || broadcasterId,
      message: text,
    }),
  );
}

export function deleteChatMessage(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  messageId: string,
  moderatorId: string = broadcasterId,
) {
  const address = helixAddress("/moderation/chat", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
    ["message_id", messageId],
  ]);
  return helixRequest(address, { method: "DELETE", headers: helixHeaders("Client-Id", clientId, accessToken) });
}

// Twitch's warnings endpoint takes `data` as a single object, the same shape a ban uses.
export function warnChatUser(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
  reason: string,
  moderatorId: string = broadcasterId,
) {
  const address = helixAddress("/moderation/warnings", [
    ["broadcaster_id", broadcasterId],
    ["moderator_id", moderatorId || broadcasterId],
  ]);
  return helixRequest(address, jsonRequest("POST", clientId, accessToken, { data: { user_id: userId, reason } }));
}

export type HeldMessageAction = "ALLOW" | "DENY";

function decideHeldMessage(clientId: string, accessToken: string, moderatorId: string, messageId: string, action: HeldMessageAction) {
  return helixRequest(
    helixAddress("/moderation/automod/message"),
    jsonRequest("POST", clientId, accessToken, { user_id: moderatorId, msg_id: messageId, action }),
  );
}

export function approveHeldMessage(clientId: string, accessToken: string, moderatorId: string, messageId: string) {
  return decideHeldMessage(clientId, accessToken, moderatorId, messageId, "ALLOW");
}

export function denyHeldMessage(clientId: string, accessToken: string, moderatorId: string, messageId: string) {
  return decideHeldMessage(clientId, accessToken, moderatorId, messageId, "DENY");
}
