// Fixtures for the Helix client tests: the fake Twitch on ephemeral loopback ports with the
// client's transport pointed at it, a record of exactly what the page handed to `fetch` (header
// spelling is lost once Node parses a request, so the spelling is checked here), and a switch
// to a shut-down server, for real network failures.

import { vi } from "vitest";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { installHelixTransport } from "../../pages/twitch/helixTransport";

export const CLIENT_ID = "testclientid0123456789abcdefgh";
export const TOKEN = "test-access-token";
export const CHANNEL = "1000";

export interface SentRequest {
  url: URL;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type FakeTwitch = Awaited<ReturnType<typeof startFakeTwitch>>;

export interface HelixFixture {
  twitch: FakeTwitch;
  sent: SentRequest[];
  // Query as ordered pairs, so repeated keys and their order are visible.
  queryOf(request: SentRequest): Array<[string, string]>;
  lastSent(): SentRequest;
  // Runs just before each request leaves, with its zero-based number: lets a test queue a
  // failure for exactly the second page.
  onSend: ((request: SentRequest, index: number) => void) | null;
  // Sends the following requests to a port where nothing listens.
  breakNetwork(): Promise<void>;
  close(): Promise<void>;
}

function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  if (!headers) return {};
  if (headers instanceof Headers) return Object.fromEntries(headers.entries());
  if (Array.isArray(headers)) return Object.fromEntries(headers);
  return { ...(headers as Record<string, string>) };
}

function bodyOf(body: BodyInit | null | undefined): unknown {
  if (body === undefined || body === null) return undefined;
  if (typeof body !== "string") return body;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

export async function startHelixFixture(): Promise<HelixFixture> {
  const twitch = await startFakeTwitch();
  const sent: SentRequest[] = [];
  const recordingFetch = (input: string, init?: RequestInit) => {
    const request: SentRequest = {
      url: new URL(input),
      method: init?.method ?? "GET",
      headers: headerRecord(init?.headers),
      body: bodyOf(init?.body),
    };
    sent.push(request);
    fixture.onSend?.(request, sent.length - 1);
    return fetch(input, init);
  };
  installHelixTransport({ helixUrl: twitch.helixUrl, identityUrl: twitch.identityUrl, fetch: recordingFetch });
  const fixture: HelixFixture = {
    twitch,
    sent,
    onSend: null,
    queryOf: (request) => [...request.url.searchParams.entries()],
    lastSent() {
      const last = sent[sent.length - 1];
      if (!last) throw new Error("no request was sent");
      return last;
    },
    async breakNetwork() {
      const gone = await startFakeTwitch();
      await gone.close();
      installHelixTransport({ helixUrl: gone.helixUrl, identityUrl: gone.identityUrl, fetch: recordingFetch });
    },
    async close() {
      installHelixTransport(null);
      await twitch.close();
    },
  };
  return fixture;
}

export function silenceConsole() {
  return {
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
  };
}
