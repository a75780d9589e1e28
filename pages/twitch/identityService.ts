// Requests to Twitch's identity service (/oauth2/…). The service's address is a value of the
// build; a page opened outside the application shell has no build values and falls back to
// Twitch's public address.

import { currentHost } from "../shell/bridge";

const PUBLIC_IDENTITY_URL = "https://id.twitch.tv";

export function identityServiceUrl(path: string): string {
  const base = currentHost()?.build.twitchIdentityUrl || PUBLIC_IDENTITY_URL;
  return base.replace(/\/+$/, "") + path;
}

export function postIdentityForm(path: string, fields: Record<string, string>): Promise<Response> {
  return fetch(identityServiceUrl(path), {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields).toString(),
  });
}

// Twitch explains a refusal in the `message` of its JSON body; without one the status is all
// there is to tell.
export async function identityFailureMessage(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown } | null;
    if (body && typeof body.message === "string" && body.message) return body.message;
  } catch {
    // Not JSON: fall through to the status.
  }
  return `HTTP ${response.status}`;
}

export interface TokenAnswer {
  access_token?: unknown;
  refresh_token?: unknown;
  expires_in?: unknown;
}

// POSTs to /oauth2/token and answers the token record, or fails with Twitch's message.
export async function requestTokens(fields: Record<string, string>): Promise<TokenAnswer> {
  const response = await postIdentityForm("/oauth2/token", fields);
  if (!response.ok) throw new Error(await identityFailureMessage(response));
  const answer = (await response.json().catch(() => null)) as TokenAnswer | null;
  // A success without a token must not count as one: storing it would push the old token's
  // expiry hours ahead and keep a dead token from ever being renewed.
  if (!answer || typeof answer.access_token !== "string" || answer.access_token === "") {
    throw new Error("Twitch answered without an access token.");
  }
  return answer;
}

export { errorMessage } from "../shell/errorMessage";
