// Requests to Twitch's identity service (/oauth2/…): the one client for it, through the same
// transport (address and `fetch`) as the Helix operations.

import { httpErrorFrom } from "./helixErrors";
import { identityBaseUrl, transportFetch } from "./helixTransport";

export function identityServiceUrl(path: string): string {
  return identityBaseUrl() + path;
}

export function postIdentityForm(path: string, fields: Record<string, string>): Promise<Response> {
  return transportFetch()(identityServiceUrl(path), {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields).toString(),
  });
}

// Twitch explains a refusal in the `message` of its JSON body; without one the status is all
// there is to tell.
export async function identityFailureMessage(response: Response): Promise<string> {
  return (await httpErrorFrom(response)).message;
}

export interface TokenAnswer {
  access_token?: unknown;
  refresh_token?: unknown;
  expires_in?: unknown;
}

// POSTs to /oauth2/token and answers the token record, or fails with Twitch's message.
// `onAnswer` hears that the service answered at all, to tell a refusal from a lost network.
export async function requestTokens(fields: Record<string, string>, onAnswer?: () => void): Promise<TokenAnswer> {
  const response = await postIdentityForm("/oauth2/token", fields);
  onAnswer?.();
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
