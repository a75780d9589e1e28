// The server queue: product-service requests that failed without an answer and wait to be
// replayed. Stored requests never carry the Twitch access token; the replay adds the current
// one back when it sends them.

import { getClock } from "../shell/clock";
import { FALLBACK_QUEUE_KEY, localDatabase } from "./localDatabase";
import { isJsonObject, readJsonArray, writeJson } from "./localStorageJson";

export interface QueuedServerRequest {
  id: number;
  endpoint: string;
  payload: string;
  retry_count: number;
  created_at?: string;
}

// Text that is not a JSON object cannot hold a token member and is kept as it came.
function payloadWithoutToken(payload: unknown): string {
  let parsed: unknown = payload;
  if (typeof payload === "string") {
    try {
      parsed = JSON.parse(payload);
    } catch {
      return payload;
    }
  }
  if (!isJsonObject(parsed)) return typeof payload === "string" ? payload : JSON.stringify(payload ?? null);
  const { access_token: _dropped, ...rest } = parsed;
  return JSON.stringify(rest);
}

function toQueuedRequest(row: Record<string, unknown>): QueuedServerRequest {
  const request: QueuedServerRequest = {
    id: Number(row.id),
    endpoint: String(row.endpoint ?? ""),
    payload: String(row.payload ?? ""),
    retry_count: Number(row.retry_count ?? 0) || 0,
  };
  if (row.created_at !== undefined && row.created_at !== null) request.created_at = String(row.created_at);
  return request;
}

function readFallbackQueue(): QueuedServerRequest[] {
  return readJsonArray(FALLBACK_QUEUE_KEY).filter(isJsonObject).map(toQueuedRequest);
}

export async function enqueueServerRequest(endpoint: string, payload: unknown): Promise<void> {
  const body = payloadWithoutToken(payload);
  const db = localDatabase();
  if (db) {
    await db.execute("INSERT INTO server_queue (endpoint, payload, created_at) VALUES (?, ?, CURRENT_TIMESTAMP)", [endpoint, body]);
    return;
  }
  const queue = readFallbackQueue();
  // The id is the time of queuing in milliseconds; two requests within one millisecond still
  // get distinct ids, so deleting one never deletes the other.
  const lastId = queue.reduce((highest, request) => Math.max(highest, request.id || 0), 0);
  const id = Math.max(getClock().now(), lastId + 1);
  queue.push({ id, endpoint, payload: body, retry_count: 0 });
  writeJson(FALLBACK_QUEUE_KEY, queue);
}

// Database: at most one batch, oldest first. Fallback: everything, in queuing order.
export async function listQueuedServerRequests(): Promise<QueuedServerRequest[]> {
  const db = localDatabase();
  if (!db) return readFallbackQueue();
  // The replay works through the queue a batch at a time.
  const rows = await db.select("SELECT * FROM server_queue ORDER BY id ASC LIMIT 50");
  return rows.map(toQueuedRequest);
}

export async function deleteQueuedServerRequest(id: number): Promise<void> {
  const db = localDatabase();
  if (db) {
    await db.execute("DELETE FROM server_queue WHERE id = ?", [id]);
    return;
  }
  writeJson(
    FALLBACK_QUEUE_KEY,
    readFallbackQueue().filter((request) => request.id !== id),
  );
}
