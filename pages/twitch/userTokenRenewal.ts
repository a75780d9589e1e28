// Twitch may invalidate a user token long before its stated expiry (a password change, the
// user disconnecting the application, Twitch's own revocations). Its rule: on a 401 for a user
// token, renew with the refresh token and try again. Every refused Helix request and EventSub
// subscription of this page comes here; the renewals are serialised, so however many requests
// were refused together, one renewal answers them all.

import { renewAccessToken } from "./tokenRefresh";
import { loadTwitchCredentials } from "./twitchCredentials";

type Listener = (accessToken: string) => void;

const renewedListeners = new Set<Listener>();
const lostListeners = new Set<Listener>();

// Tokens this page has seen replaced: a request still carrying one is retried with the current
// token instead of renewing again.
const replacedTokens = new Set<string>();
// The token whose renewal Twitch refused: further refusals of it ask Twitch nothing more.
let lostToken: string | null = null;
let queue: Promise<unknown> = Promise.resolve();

function notify(listeners: Set<Listener>, accessToken: string): void {
  for (const listener of listeners) {
    try {
      listener(accessToken);
    } catch (error) {
      console.error("[OAuth] Token listener failed:", error);
    }
  }
}

// Told the new token after every renewal this module made.
export function onUserTokenRenewed(listener: Listener): () => void {
  renewedListeners.add(listener);
  return () => renewedListeners.delete(listener);
}

// Told when Twitch refused both the token and its renewal: only a new sign-in helps now.
export function onUserTokenLost(listener: Listener): () => void {
  lostListeners.add(listener);
  return () => lostListeners.delete(listener);
}

async function renewAfterRefusal(rejected: string): Promise<string | null> {
  const { accessToken: stored } = await loadTwitchCredentials();
  // Someone else's token (the settings' app-token lookup) or no sign-in at all: not ours to renew.
  if (!stored || (stored !== rejected && !replacedTokens.has(rejected))) return null;
  if (stored !== rejected) return stored;
  if (lostToken === rejected) return null;

  console.info("[OAuth] Twitch refused the access token before its expiry. Renewing it...");
  const outcome = await renewAccessToken();
  if (outcome === "renewed") {
    const { accessToken: renewed } = await loadTwitchCredentials();
    replacedTokens.add(rejected);
    notify(renewedListeners, renewed);
    return renewed;
  }
  // A renewal that got no answer says nothing about the sign-in; the next refusal tries again.
  if (outcome !== "unreachable") {
    lostToken = rejected;
    notify(lostListeners, rejected);
  }
  return null;
}

// The token to retry a refused request with, or null when there is none.
export function renewRejectedUserToken(rejected: string): Promise<string | null> {
  const turn = queue.then(() => renewAfterRefusal(rejected));
  queue = turn.catch(() => undefined);
  return turn.catch((error: unknown) => {
    // The caller still gets Twitch's refusal and reports it; this only explains the missing retry.
    console.warn("[OAuth] Renewing a refused token failed:", error);
    return null;
  });
}

// For tests: forget what earlier renewals remembered.
export function resetUserTokenRenewal(): void {
  replacedTokens.clear();
  lostToken = null;
  queue = Promise.resolve();
}
