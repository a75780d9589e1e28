// The two lookups behind a chatter's risk hint: when the account was made and since when the
// chatter follows the channel. A hint is a nicety, so a refused request or a missing field is
// simply none; only a request that could not be made at all leaves a warning.

import { isBlank, isHttpError } from "./helixErrors";
import { helixRequest } from "./helixRequest";
import { helixAddress, helixHeaders } from "./helixTransport";

async function firstEntryField(
  address: string,
  clientId: string,
  accessToken: string,
  field: string,
  warning: string,
): Promise<string | null> {
  try {
    const answer = await helixRequest(address, {
      method: "GET",
      headers: helixHeaders("Client-Id", clientId, accessToken),
    });
    const data = (answer as { data?: unknown } | null)?.data;
    const first: unknown = Array.isArray(data) ? data[0] : undefined;
    const value = first && typeof first === "object" ? (first as Record<string, unknown>)[field] : undefined;
    return typeof value === "string" && value !== "" ? value : null;
  } catch (error) {
    if (!isHttpError(error)) console.warn(warning, error);
    return null;
  }
}

export async function fetchUserAccount(clientId: string, accessToken: string, userId: string): Promise<string | null> {
  if ([clientId, accessToken, userId].some(isBlank)) return null;
  return firstEntryField(
    helixAddress("/users", [["id", userId]]),
    clientId,
    accessToken,
    "created_at",
    "[ChatRisk] account lookup failed:",
  );
}

export async function fetchFollowSince(
  clientId: string,
  accessToken: string,
  broadcasterId: string,
  userId: string,
): Promise<string | null> {
  if ([clientId, accessToken, broadcasterId, userId].some(isBlank)) return null;
  return firstEntryField(
    helixAddress("/channels/followers", [
      ["broadcaster_id", broadcasterId],
      ["user_id", userId],
    ]),
    clientId,
    accessToken,
    "followed_at",
    "[ChatRisk] follow lookup failed:",
  );
}
