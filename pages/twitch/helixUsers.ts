// Users by login name: the channel profile the dashboard and the raid list show, and the
// Settings form's lookup of a channel's user ID before the user has ever authorized.

import { firstEntry, getHelixAnswer, quietRead } from "./helixCalls";
import { isBlank } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixAddress, helixHeaders } from "./helixTransport";
import { postIdentityForm } from "./identityService";
import type { HelixAnswer, HelixUser, LookedUpUser } from "./helixTypes";

export async function fetchBroadcasterInfo(clientId: string, accessToken: string, login: string): Promise<HelixUser | null> {
  if ([clientId, accessToken, login].some(isBlank)) return null;
  return quietRead<HelixUser | null>("fetchBroadcasterInfo", null, async () =>
    firstEntry(await getHelixAnswer<HelixUser>(helixAddress("/users", [["login", login]]), clientId, accessToken)),
  );
}

export const LOOKUP_FIELDS_REQUIRED = "Client ID, Client Secret, and a channel name are all required.";
export const LOOKUP_AUTH_FAILED = "Could not authenticate with Twitch — check your Client ID/Secret.";

// The lookup runs on an app access token made from the client ID and secret, used for this
// one request and never stored.
export async function lookupBroadcasterId(clientId: string, clientSecret: string, channelName: string): Promise<LookedUpUser | null> {
  const login = (channelName ?? "").trim().toLowerCase();
  if (!clientId || !clientSecret || !login) throw new Error(LOOKUP_FIELDS_REQUIRED);

  const tokenResponse = await postIdentityForm("/oauth2/token", {
    client_id: clientId,
    client_secret: clientSecret,
    grant_type: "client_credentials",
  });
  if (!tokenResponse.ok) throw new Error(LOOKUP_AUTH_FAILED);
  const appToken = String(((await tokenResponse.json()) as { access_token?: unknown }).access_token ?? "");

  const usersResponse = await helixFetch()(helixAddress("/users", [["login", login]]), {
    method: "GET",
    headers: helixHeaders("Client-ID", clientId, appToken),
  });
  if (!usersResponse.ok) throw new Error(`Twitch lookup failed (HTTP ${usersResponse.status}).`);
  const answer = (await usersResponse.json()) as HelixAnswer<HelixUser>;
  const user = Array.isArray(answer.data) ? answer.data[0] : undefined;
  if (!user) return null;
  return {
    id: String(user.id ?? ""),
    login: String(user.login ?? ""),
    displayName: String(user.display_name ?? ""),
  };
}
