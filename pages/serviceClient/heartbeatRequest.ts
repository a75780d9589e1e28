// One heartbeat to the product service. Any answer in the 200 range counts as success and starts
// the queue replay; any other outcome keeps the heartbeat in the server queue.

import { errorMessage } from "../shell/errorMessage";
import { appendDiagnosticLog } from "../store/diagnosticLog";
import { enqueueServerRequest } from "../store/serverQueueStore";
import { postWithLimit } from "./limitedRequest";
import { replayServerQueue, type AccessTokenSource } from "./replayServerQueue";
import { isOkStatus, serviceEndpoint, servicePrefix } from "./serviceTransport";

export const HEARTBEAT_PATH = "/desktopHeartbeat.php";
// Agreed with the service: names the desktop build among the service's clients.
export const CLIENT_TYPE = "mirvak_desktop";

export interface HeartbeatBody {
  client_type: string;
  installation_hash: string;
  broadcaster_id: string;
  broadcaster_name: string;
  access_token: string;
  timestamp: number;
}

export type HeartbeatResult =
  | { success: true; status: number; data: unknown }
  | { success: false; queued: true; status: number }
  | { success: false; queued: true; error: string };

export async function postHeartbeat(body: HeartbeatBody, accessToken: AccessTokenSource): Promise<HeartbeatResult> {
  const address = serviceEndpoint(HEARTBEAT_PATH);
  let response: Response;
  try {
    response = await postWithLimit(address, body);
  } catch (error) {
    const message = errorMessage(error);
    console.warn("[ServerSync] Network error sending heartbeat. Queueing payload locally:", message);
    appendDiagnosticLog("heartbeat", `Network error: ${message}, queued locally.`);
    await enqueueServerRequest(address, body);
    return { success: false, queued: true, error: message };
  }
  if (!isOkStatus(response.status)) {
    console.warn(`[ServerSync] Server returned HTTP ${response.status}. Queueing heartbeat locally.`);
    appendDiagnosticLog("heartbeat", `Server returned HTTP ${response.status}, queued locally.`);
    await enqueueServerRequest(address, body);
    return { success: false, queued: true, status: response.status };
  }
  console.log("[ServerSync] Heartbeat sent successfully.");
  void replayServerQueue(servicePrefix(), accessToken).catch((error: unknown) =>
    console.log("[ServerSync] Queue replay failed:", errorMessage(error)),
  );
  let data: unknown = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  return { success: true, status: response.status, data };
}
