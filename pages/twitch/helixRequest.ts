// The shared requester of the chat operations (send, delete, warn, AutoMod decisions, the risk
// lookups). It checks no arguments: a refused status fails with Twitch's own message (or
// "HTTP <status>"), 204 gives none, any other success gives the parsed JSON body, or none
// when the body is not JSON.

import { httpErrorFrom } from "./helixErrors";
import { helixFetch } from "./helixRecovery";

export async function helixRequest(address: string, request: RequestInit): Promise<unknown> {
  const response = await helixFetch()(address, request);
  if (response.status === 204) return null;
  if (!response.ok) throw await httpErrorFrom(response);
  const text = await response.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
