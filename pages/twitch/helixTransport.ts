// How the Helix operations reach Twitch: the build's Helix and identity addresses, the `fetch`
// they send with, and the two spellings of the client ID header. Tests (and the end-to-end
// build) point the addresses at a fake Twitch and may swap `fetch`; the page itself never
// overrides anything and takes the build values at the moment of each request.

import { currentHost } from "../shell/bridge";
import { getBuildValues } from "../shell/buildValues";

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface HelixTransport {
  fetch: FetchLike;
  // Ends in "/helix"; operation paths ("/chat/chatters") are appended to it.
  helixUrl: string;
  // The identity service's root; "/oauth2/token" is appended to it.
  identityUrl: string;
}

let override: Partial<HelixTransport> = {};

export function installHelixTransport(transport: Partial<HelixTransport> | null): void {
  override = transport ? { ...transport } : {};
}

// Calling through `globalThis` at the moment of use keeps the browser's `this` binding right
// and honours a `fetch` replaced after this module was loaded.
const globalFetch: FetchLike = (input, init) => globalThis.fetch(input, init);

// The plain transport, as the identity service is called. Helix calls go through
// `helixFetch` (helixRecovery.ts), which adds the renewal and rate-limit rules on top.
export function transportFetch(): FetchLike {
  return override.fetch ?? globalFetch;
}

function trimTrailingSlash(address: string): string {
  return address.replace(/\/+$/, "");
}

export function helixBaseUrl(): string {
  return trimTrailingSlash(override.helixUrl ?? getBuildValues().twitchHelixUrl);
}

// A page opened outside the application shell has no build values; the authorization it may
// finish there goes to Twitch's public identity service.
const PUBLIC_IDENTITY_URL = "https://id.twitch.tv";

export function identityBaseUrl(): string {
  return trimTrailingSlash(override.identityUrl ?? (currentHost()?.build.twitchIdentityUrl || PUBLIC_IDENTITY_URL));
}

// Query values may repeat (`user_id` once per channel), so they are given as pairs. Every
// key and value is percent-encoded: names and titles typed by users end up here.
export type QueryPairs = ReadonlyArray<readonly [string, string | number]>;

export function encodeQuery(query: QueryPairs): string {
  return query.map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`).join("&");
}

export function helixAddress(path: string, query: QueryPairs = []): string {
  const encoded = encodeQuery(query);
  return `${helixBaseUrl()}${path}${encoded ? `?${encoded}` : ""}`;
}

// The dashboard's operations spell the header `Client-ID`, the chat operations `Client-Id`;
// HTTP header names are case-insensitive, so Twitch reads both alike.
export type ClientIdSpelling = "Client-ID" | "Client-Id";

export function helixHeaders(
  spelling: ClientIdSpelling,
  clientId: string,
  accessToken: string,
  withJsonBody = false,
): Record<string, string> {
  const headers: Record<string, string> = {
    [spelling]: clientId,
    Authorization: `Bearer ${accessToken}`,
  };
  if (withJsonBody) headers["Content-Type"] = "application/json";
  return headers;
}
