// Completing an authorization: Twitch's redirect carries `code` and `state`, either as the
// query the host's loopback listener caught or in this page's own address. The code is only
// exchanged when the state is the one this installation sent. What the user must hear goes to
// `tellUser`: the page that asked decides how it is shown.

import { DEFAULT_REDIRECT_URI, PENDING_STATE_KEY, AUTH_POPUP_NAME } from "./authorizationConstants";
import { errorMessage, requestTokens } from "./identityService";
import { notifyOauthComplete } from "./oauthBroadcast";
import { expiryAsDate, storeTokenAnswer } from "./storeTokens";
import { getSetting, setSetting } from "../store/settingsStore";
import { loadTwitchCredentials, saveTwitchCredentials } from "./twitchCredentials";

const STATE_MISMATCH_REASON = "The authorization reply does not belong to the authorization in progress. Please try connecting again.";

// A reply whose state is not ours may come from a page that tries to plant its own account on
// this installation; it is refused and the authorization in progress stays open.
async function claimPendingState(returnedState: string): Promise<boolean> {
  const pending = await getSetting(PENDING_STATE_KEY, "");
  if (!returnedState || !pending || returnedState !== pending) return false;
  await setSetting(PENDING_STATE_KEY, "");
  return true;
}

export type TellUser = (text: string) => unknown;

export async function exchangeAuthorizationCode(code: string, returnedState: string, tellUser: TellUser): Promise<string | null> {
  if (!(await claimPendingState(returnedState))) {
    console.error("[OAuth] Refused an authorization reply whose state does not match the pending one.");
    tellUser(`OAuth exchange failed: ${STATE_MISMATCH_REASON}`);
    return null;
  }
  const credentials = await loadTwitchCredentials();
  if (!credentials.clientId || !credentials.clientSecret) {
    console.error("[OAuth] Missing Client ID or Client Secret to exchange code.");
    tellUser("Failed to complete OAuth exchange: Please ensure Client ID and Client Secret are filled in settings.");
    return null;
  }
  await saveTwitchCredentials({ redirectUri: DEFAULT_REDIRECT_URI });
  try {
    const answer = await requestTokens({
      client_id: credentials.clientId,
      client_secret: credentials.clientSecret,
      code,
      grant_type: "authorization_code",
      redirect_uri: DEFAULT_REDIRECT_URI,
    });
    const expiresAt = await storeTokenAnswer(answer);
    console.info("[OAuth] Code successfully exchanged for tokens. Expires at:", expiryAsDate(expiresAt));
    notifyOauthComplete();
    const accessToken = typeof answer.access_token === "string" && answer.access_token ? answer.access_token : credentials.accessToken;
    return accessToken || null;
  } catch (error) {
    const message = errorMessage(error);
    console.error("[OAuth] Code exchange error:", message);
    tellUser(`OAuth exchange failed: ${message}`);
    return null;
  }
}

export async function completeAuthorizationFromQuery(query: string, tellUser: TellUser): Promise<string | null> {
  const params = new URLSearchParams(query.startsWith("?") ? query.slice(1) : query);
  const code = params.get("code");
  if (!code) return null;
  return exchangeAuthorizationCode(code, params.get("state") ?? "", tellUser);
}

// Outside the application the redirect loads this page itself. After the exchange a popup has
// done its work and closes; a full page drops the code from its address so a reload does not
// replay it.
export async function completeAuthorizationFromPageUrl(tellUser: TellUser): Promise<string | null> {
  const params = new URLSearchParams(window.location.search);
  const code = params.get("code");
  if (!code) return null;
  const token = await exchangeAuthorizationCode(code, params.get("state") ?? "", tellUser);
  if (!token) return null;
  if (window.opener || window.name === AUTH_POPUP_NAME) window.close();
  else window.history.replaceState(null, "", window.location.pathname);
  return token;
}
