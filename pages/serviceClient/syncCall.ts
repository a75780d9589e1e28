// The limited sync call shared by the raid-target, bookmark and operating-mode clients, and the
// rule that keeps an unanswered add or remove for a later replay.

import { errorMessage } from "../shell/errorMessage";
import { appendDiagnosticLog } from "../store/diagnosticLog";
import { enqueueServerRequest } from "../store/serverQueueStore";
import { postWithLimit } from "./limitedRequest";
import { isOkStatus, readJsonObject, serviceEndpoint } from "./serviceTransport";

export type SyncBody = Record<string, unknown>;

// Success carries the endpoint's data members (`targets`, `channels` or `state`) as answered.
export type SyncResult =
  | ({ success: true } & Record<string, unknown>)
  | { success: false; status: number; reason: string }
  | { success: false; error: string }
  | { success: false; queued: true };

export function isAnsweredFailure(result: SyncResult): result is { success: false; status: number; reason: string } {
  return !result.success && "reason" in result;
}

export function isUnansweredFailure(result: SyncResult): result is { success: false; error: string } {
  return !result.success && "error" in result;
}

export function isQueued(result: SyncResult): result is { success: false; queued: true } {
  return !result.success && "queued" in result;
}

// The fields that say whose list a call is about.
export function ownerFields(credentials: { accessToken: string; broadcasterId: string }): SyncBody {
  return { access_token: credentials.accessToken, broadcaster_id: credentials.broadcasterId };
}

// A list member of a successful answer (`targets`, `channels`), empty when absent.
export function listedMember(result: SyncResult, member: string): unknown[] {
  const list = result.success ? result[member] : undefined;
  return Array.isArray(list) ? list : [];
}

// Reads a list; a failure is logged under the caller's tag, whose cache then answers instead.
export async function listOnService(path: string, body: SyncBody, logTag: string): Promise<SyncResult> {
  const result = await limitedSyncCall(path, { ...body, action: "list" });
  if (!result.success) {
    const why = "reason" in result ? result.reason : "error" in result ? result.error : "";
    console.log(`${logTag} List failed, falling back to cache:`, why);
  }
  return result;
}

export async function limitedSyncCall(path: string, body: SyncBody): Promise<SyncResult> {
  let response: Response;
  try {
    response = await postWithLimit(serviceEndpoint(path), body);
  } catch (error) {
    return { success: false, error: errorMessage(error) };
  }
  const answer = await readJsonObject(response);
  if (isOkStatus(response.status) && answer.ok === true) {
    const { ok: _ok, success: _success, ...data } = answer;
    return { success: true, ...data };
  }
  const reason = typeof answer.reason === "string" && answer.reason ? answer.reason : "unknown_error";
  return { success: false, status: response.status, reason };
}

export type QueuedChange = "add" | "remove";

const QUEUED_TEXT: Record<QueuedChange, string> = {
  add: "Add request failed, queued: ",
  remove: "Remove request failed, queued: ",
};

// Only an unanswered add or remove is queued: an answer, even a refusal, is final.
export async function syncChangeOrQueue(category: string, change: QueuedChange, path: string, body: SyncBody): Promise<SyncResult> {
  const result = await limitedSyncCall(path, body);
  if (!isUnansweredFailure(result)) return result;
  appendDiagnosticLog(category, `${QUEUED_TEXT[change]}${result.error || "unknown"}`);
  await enqueueServerRequest(serviceEndpoint(path), body);
  return { success: false, queued: true };
}
