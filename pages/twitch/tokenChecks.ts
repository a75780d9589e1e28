// Asking Twitch's identity service whether a token is still good, and withdrawing one.

import { transportFetch } from "./helixTransport";
import { errorMessage, identityServiceUrl, postIdentityForm } from "./identityService";

export interface TokenIdentity {
  login?: string;
  user_id?: string;
  client_id?: string;
  scopes?: string[];
  expires_in?: number;
  [field: string]: unknown;
}

export type TokenValidation = { valid: true; data: TokenIdentity } | { valid: false; status?: number; reason: string };

// The client ID is not part of this request: the token alone identifies the application.
export async function validateAccessToken(_clientId: string, token: string): Promise<TokenValidation> {
  if (!token) return { valid: false, reason: "No access token provided" };
  let response: Response;
  try {
    response = await transportFetch()(identityServiceUrl("/oauth2/validate"), {
      method: "GET",
      headers: { Authorization: `OAuth ${token}` },
    });
  } catch (error) {
    return { valid: false, reason: errorMessage(error) };
  }
  if (!response.ok) return { valid: false, status: response.status, reason: "Token invalid or expired" };
  try {
    return { valid: true, data: (await response.json()) as TokenIdentity };
  } catch (error) {
    return { valid: false, status: response.status, reason: errorMessage(error) };
  }
}

export async function revokeAccessToken(clientId: string, token: string): Promise<boolean> {
  if (!clientId || !token) return false;
  try {
    const response = await postIdentityForm("/oauth2/revoke", { client_id: clientId, token });
    return response.ok;
  } catch (error) {
    console.error("[OAuth] Token revoke request failed:", errorMessage(error));
    return false;
  }
}
