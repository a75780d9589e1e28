// Renewing the user token with the stored refresh token, and the rule that renews it shortly
// before it runs out. A failed renewal leaves the stored tokens as they were.

import { appendDiagnosticLog } from "../store/diagnosticLog";
import { RENEWAL_THRESHOLD_SECONDS } from "./authorizationConstants";
import { errorMessage, requestTokens } from "./identityService";
import { expiryAsDate, nowInUnixSeconds, storeTokenAnswer } from "./storeTokens";
import { loadTwitchCredentials } from "./twitchCredentials";

// "refused": Twitch turned the refresh token down (revoked, spent), so only a new sign-in helps;
// "unreachable": the request never got an answer, so the sign-in may well still be good.
export type RenewalOutcome = "renewed" | "missing" | "refused" | "unreachable";

async function renewStoredTokens(): Promise<RenewalOutcome> {
  let answered = false;
  try {
    const { clientId, clientSecret, refreshToken } = await loadTwitchCredentials();
    if (!refreshToken || !clientId || !clientSecret) {
      console.warn("[OAuth] Cannot refresh token: missing refresh token, client ID, or client secret.");
      return "missing";
    }
    console.info("[OAuth] Attempting to refresh access token...");
    const answer = await requestTokens(
      {
        client_id: clientId,
        client_secret: clientSecret,
        grant_type: "refresh_token",
        refresh_token: refreshToken,
      },
      () => {
        answered = true;
      },
    );
    const expiresAt = await storeTokenAnswer(answer);
    console.info("[OAuth] Access token refreshed successfully. Next expiration:", expiryAsDate(expiresAt));
    return "renewed";
  } catch (error) {
    const message = errorMessage(error);
    console.error("[OAuth] Token refresh failed:", message);
    appendDiagnosticLog("auth", `Token refresh failed: ${message}`);
    return answered ? "refused" : "unreachable";
  }
}

// Renewals that overlap share one request: a refresh token may be single use, and two
// renewals started together (the two connection checks after a sign-in, several refused
// requests) would otherwise spend it twice.
let renewalInFlight: Promise<RenewalOutcome> | null = null;

export function renewAccessToken(): Promise<RenewalOutcome> {
  if (!renewalInFlight) {
    renewalInFlight = renewStoredTokens().finally(() => {
      renewalInFlight = null;
    });
  }
  return renewalInFlight;
}

export async function refreshAccessToken(): Promise<boolean> {
  return (await renewAccessToken()) === "renewed";
}

// False only when there is no token or its renewal failed. A token stored without an expiry
// (0) is never renewed here.
async function checkFreshness(): Promise<boolean> {
  const { accessToken, expiresAt } = await loadTwitchCredentials();
  if (!accessToken) return false;
  if (expiresAt !== 0 && expiresAt - nowInUnixSeconds() < RENEWAL_THRESHOLD_SECONDS) {
    console.info("[OAuth] Access token is expiring soon or expired. Triggering refresh...");
    return refreshAccessToken();
  }
  return true;
}

// Checks that overlap (the refreshes started together after a sign-in) share one check, so a
// token about to run out is renewed once, not once per refresh.
let freshnessCheck: Promise<boolean> | null = null;

export function ensureFreshAccessToken(): Promise<boolean> {
  if (!freshnessCheck) {
    freshnessCheck = checkFreshness().finally(() => {
      freshnessCheck = null;
    });
  }
  return freshnessCheck;
}
