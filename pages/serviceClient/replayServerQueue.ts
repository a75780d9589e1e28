// Sends the server queue again, oldest first and one at a time. An item that fails for a reason
// that may pass holds back everything after it, so changes reach the service in the order the
// user made them.

import { errorMessage } from "../shell/errorMessage";
import { deleteQueuedServerRequest, listQueuedServerRequests, type QueuedServerRequest } from "../store/serverQueueStore";
import { isOkStatus, postJsonInit, serviceFetch, servicePrefix } from "./serviceTransport";

// Requests the service will refuse again however often they are sent.
const UNRECOVERABLE_STATUSES = new Set([400, 401, 404, 422]);

let replayRunning = false;

export function isReplayRunning(): boolean {
  return replayRunning;
}

// The access token is asked for at each send, so a renewal during a long replay is honoured.
export type AccessTokenSource = () => Promise<string> | string;

function payloadWithToken(item: QueuedServerRequest, accessToken: string): Record<string, unknown> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(item.payload);
  } catch {
    parsed = {};
  }
  const record = typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return { ...record, access_token: accessToken };
}

async function readTextQuietly(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

type ItemOutcome = "next" | "stop";

async function replayItem(item: QueuedServerRequest, prefix: string, accessToken: AccessTokenSource): Promise<ItemOutcome> {
  if (!item.endpoint || !item.endpoint.startsWith(prefix)) {
    console.log(`[ServerSync] Dropping stale queued item #${item.id} targeting outdated endpoint: ${item.endpoint}`);
    await deleteQueuedServerRequest(item.id);
    return "next";
  }
  let response: Response;
  try {
    const body = payloadWithToken(item, await accessToken());
    response = await serviceFetch()(item.endpoint, postJsonInit(body));
  } catch (error) {
    console.log(`[ServerSync] Network error syncing item #${item.id}:`, errorMessage(error));
    return "stop";
  }
  if (isOkStatus(response.status)) {
    await deleteQueuedServerRequest(item.id);
    console.log(`[ServerSync] Successfully synced queued item #${item.id}`);
    return "next";
  }
  if (UNRECOVERABLE_STATUSES.has(response.status)) {
    const text = await readTextQuietly(response);
    console.log(
      `[ServerSync] Dropping unrecoverable queue item #${item.id} (queued ${item.created_at || "unknown time"}), HTTP ${response.status}: ${text.slice(0, 300)}`,
    );
    await deleteQueuedServerRequest(item.id);
    return "next";
  }
  console.log(`[ServerSync] Failed syncing queue item #${item.id}, HTTP ${response.status}`);
  return "stop";
}

export async function replayServerQueue(baseUrl: string, accessToken: AccessTokenSource): Promise<void> {
  if (replayRunning) return;
  replayRunning = true;
  try {
    const items = await listQueuedServerRequests();
    if (items.length === 0) return;
    console.log(`[ServerSync] Attempting to flush ${items.length} queued payload(s)...`);
    const prefix = servicePrefix(baseUrl);
    for (const item of items) {
      if ((await replayItem(item, prefix, accessToken)) === "stop") return;
    }
  } finally {
    replayRunning = false;
  }
}
