// How the pages reach the product service: the build's base address and the `fetch` they send
// with. Tests may swap `fetch`; the base address is always the build value of the moment.

import { getBuildValues } from "../shell/buildValues";

export type ServiceFetch = (input: string, init?: RequestInit) => Promise<Response>;

let fetchOverride: ServiceFetch | null = null;

export function installServiceFetch(fetcher: ServiceFetch | null): void {
  fetchOverride = fetcher;
}

// Through `globalThis` at the moment of use, so the browser's `this` binding stays right.
export function serviceFetch(): ServiceFetch {
  return fetchOverride ?? ((input, init) => globalThis.fetch(input, init));
}

// The base address without trailing "/": every endpoint address and the stale-item check of
// the queue replay start with exactly this text.
export function servicePrefix(baseUrl: string = getBuildValues().serviceBaseUrl): string {
  return baseUrl.replace(/\/+$/, "");
}

export function serviceEndpoint(path: string, baseUrl?: string): string {
  return `${servicePrefix(baseUrl)}${path}`;
}

export function isOkStatus(status: number): boolean {
  return status >= 200 && status < 300;
}

// The service answers JSON objects; anything else (no body, HTML from a proxy) counts as empty.
export async function readJsonObject(response: Response): Promise<Record<string, unknown>> {
  try {
    const parsed: unknown = await response.json();
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function postJsonInit(body: unknown, signal?: AbortSignal): RequestInit {
  const init: RequestInit = { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  if (signal) init.signal = signal;
  return init;
}

export const SERVICE_REQUEST_LIMIT_MS = 12_000;
