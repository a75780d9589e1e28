// The request mechanics the dashboard's operations share: a GET that fails on any refused
// status, the quiet-read wrapper that turns every failure into a console line and the
// operation's empty value, and the write request whose refusals carry Twitch's message.

import { httpErrorFrom, logQuietReadFailure } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixHeaders } from "./helixTransport";
import type { HelixAnswer, HelixObject } from "./helixTypes";

export async function getHelixAnswer<T = HelixObject>(address: string, clientId: string, accessToken: string): Promise<HelixAnswer<T>> {
  const response = await helixFetch()(address, {
    method: "GET",
    headers: helixHeaders("Client-ID", clientId, accessToken),
  });
  // Twitch's own message, so a failed read says why in the log.
  if (!response.ok) throw await httpErrorFrom(response);
  return (await response.json()) as HelixAnswer<T>;
}

export function firstEntry<T>(answer: HelixAnswer<T>): T | null {
  return (Array.isArray(answer.data) ? answer.data[0] : undefined) ?? null;
}

export function entries<T>(answer: HelixAnswer<T>): T[] {
  return Array.isArray(answer.data) ? answer.data : [];
}

// A quiet read cannot fail: the caller gets `empty` and the console gets the reason. The
// caller cannot tell an empty answer from a failed request, by design.
export async function quietRead<T>(operation: string, empty: T, read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    logQuietReadFailure(operation, error);
    return empty;
  }
}

export type WriteMethod = "POST" | "PATCH" | "DELETE";

// Sends one write and hands back the answer for the operation to judge; a network failure
// rejects as `fetch` does.
export async function sendHelixWrite(
  method: WriteMethod,
  address: string,
  clientId: string,
  accessToken: string,
  body?: unknown,
): Promise<Response> {
  const withBody = body !== undefined;
  return helixFetch()(address, {
    method,
    headers: helixHeaders("Client-ID", clientId, accessToken, withBody),
    body: withBody ? JSON.stringify(body) : null,
  });
}

export async function failUnlessOk(response: Response): Promise<void> {
  if (!response.ok) throw await httpErrorFrom(response);
}

// The JSON body of a successful answer; none for 204 or a body that is not JSON.
export async function parsedBody(response: Response): Promise<unknown> {
  if (response.status === 204) return null;
  try {
    return JSON.parse(await response.text());
  } catch {
    return null;
  }
}
