// Keeps the tokens of one answer from /oauth2/token. A field the answer leaves out keeps its
// stored value, so a renewal that does not rotate the refresh token cannot lose it.

import { getClock } from "../shell/clock";
import { ASSUMED_TOKEN_LIFETIME_SECONDS } from "./authorizationConstants";
import type { TokenAnswer } from "./identityService";
import { saveTwitchCredentials, type TwitchCredentials } from "./twitchCredentials";

export function nowInUnixSeconds(): number {
  return Math.floor(getClock().now() / 1000);
}

function lifetimeOf(answer: TokenAnswer): number {
  const seconds = Number(answer.expires_in);
  return Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : ASSUMED_TOKEN_LIFETIME_SECONDS;
}

function tokenText(value: unknown): string | undefined {
  return typeof value === "string" && value ? value : undefined;
}

// Answers the expiry that was stored.
export async function storeTokenAnswer(answer: TokenAnswer): Promise<number> {
  const expiresAt = nowInUnixSeconds() + lifetimeOf(answer);
  const changes: Partial<TwitchCredentials> = { expiresAt };
  const accessToken = tokenText(answer.access_token);
  const refreshToken = tokenText(answer.refresh_token);
  if (accessToken !== undefined) changes.accessToken = accessToken;
  if (refreshToken !== undefined) changes.refreshToken = refreshToken;
  await saveTwitchCredentials(changes);
  return expiresAt;
}

export function expiryAsDate(expiresAt: number): Date {
  return new Date(expiresAt * 1000);
}
