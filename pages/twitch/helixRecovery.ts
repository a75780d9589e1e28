// Every Helix request (EventSub subscriptions included) goes through here. Two of Twitch's
// rules are kept in one place so no operation can forget them:
// - 401 on a user token: renew once (shared with every other refused request) and send the
//   request again with the new token, once.
// - 429: Twitch says in `Ratelimit-Reset` (Unix seconds) when the bucket refills. A read waits
//   until then and tries once more; a write is not repeated, as it may have had an effect.

import { getClock } from "../shell/clock";
import { transportFetch, type FetchLike } from "./helixTransport";
import { renewRejectedUserToken } from "./userTokenRenewal";

// A reset further away than this is not waited for: the caller hears the 429 instead.
export const LONGEST_RATE_LIMIT_WAIT_MS = 60_000;

function bearerToken(init: RequestInit | undefined): string | null {
  const authorization = new Headers(init?.headers).get("Authorization") ?? "";
  const match = /^Bearer\s+(.+)$/i.exec(authorization);
  return match?.[1] ?? null;
}

function withBearer(init: RequestInit | undefined, token: string): RequestInit {
  const headers = new Headers(init?.headers);
  headers.set("Authorization", `Bearer ${token}`);
  return { ...init, headers };
}

function isRead(init: RequestInit | undefined): boolean {
  return (init?.method ?? "GET").toUpperCase() === "GET";
}

// Milliseconds until the bucket refills, or null when Twitch gave no usable time.
function rateLimitWaitMs(response: Response): number | null {
  const reset = Number(response.headers.get("Ratelimit-Reset"));
  if (!Number.isFinite(reset) || reset <= 0) return null;
  const wait = Math.max(0, reset * 1000 - getClock().now());
  return wait <= LONGEST_RATE_LIMIT_WAIT_MS ? wait : null;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => getClock().setTimeout(resolve, ms));
}

async function retryAfterRateLimit(send: FetchLike, input: string, init: RequestInit | undefined, response: Response): Promise<Response> {
  if (!isRead(init)) return response;
  const wait = rateLimitWaitMs(response);
  if (wait === null) return response;
  console.warn(`[TwitchAPI] Rate limited; trying again in ${Math.ceil(wait / 1000)} s.`);
  await sleep(wait);
  return send(input, init);
}

async function renewAndRetry(send: FetchLike, input: string, init: RequestInit | undefined, response: Response): Promise<Response> {
  const rejected = bearerToken(init);
  if (!rejected) return response;
  const renewed = await renewRejectedUserToken(rejected);
  if (!renewed) return response;
  const retried = withBearer(init, renewed);
  const answer = await send(input, retried);
  return answer.status === 429 ? retryAfterRateLimit(send, input, retried, answer) : answer;
}

// The usual answer passes straight through, adding no wait to a request that needs no help.
function recoveringFetch(input: string, init?: RequestInit): Promise<Response> {
  const send = transportFetch();
  return send(input, init).then(async (response) => {
    const answer = response.status === 429 ? await retryAfterRateLimit(send, input, init, response) : response;
    return answer.status === 401 ? renewAndRetry(send, input, init, answer) : answer;
  });
}

export function helixFetch(): FetchLike {
  return recoveringFetch;
}
