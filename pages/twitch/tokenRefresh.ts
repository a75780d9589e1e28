// Renewing the user token with the stored refresh token, and the rule that renews it shortly
// before it runs out. A failed renewal leaves the stored tokens as they were.

import { appendDiagnosticLog } from "../store/diagnosticLog";
import { RENEWAL_THRESHOLD_SECONDS } from "./authorizationConstants";
import { errorMessage, requestTokens } from "./identityService";
import { expiryAsDate, nowInUnixSeconds, storeTokenAnswer } from "./storeTokens";
import { loadTwitchCredentials } from "./twitchCredentials";

export async function refreshAccessToken(): Promise<boolean> {
  try {
    const { clientId, clientSecret, refreshToken } = await loadTwitchCredentials();
    if (!refreshToken || !clientId || !clientSecret) {
      console.warn("[OAuth] Cannot refresh token: missing refresh token, client ID, or client secret.");
      return false;
    }
    console.info("[OAuth] Attempting to refresh access token...");
    const answer = await requestTokens({
      client_id: clientId,
      client_secret: clientSecret,
      grant_type: "refresh_token",
      refresh_token: refreshToken,
    });
    const expiresAt = await storeTokenAnswer(answer);
    console.info("[OAuth] Access token refreshed successfully. Next expiration:", expiryAsDate(expiresAt));
    return true;
  } catch (error) {
    const message = errorMessage(error);
    console.error("[OAuth] Token refresh failed:", message);
    appendDiagnosticLog("auth", `Token refresh failed: ${message}`);
    return false;
  }
}

// False only when there is no token or its renewal failed. A token stored without an expiry
// (0) is never renewed here.
export async function ensureFreshAccessToken(): Promise<boolean> {
  const { accessToken, expiresAt } = await loadTwitchCredentials();
  if (!accessToken) return false;
  if (expiresAt !== 0 && expiresAt - nowInUnixSeconds() < RENEWAL_THRESHOLD_SECONDS) {
    console.info("[OAuth] Access token is expiring soon or expired. Triggering refresh...");
    return refreshAccessToken();
  }
  return true;
}
