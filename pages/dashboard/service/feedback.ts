// The feedback dialog of the SETTINGS view: a message of one of four kinds, sent with the user's
// own channel, the app version, the user-agent text and, when ticked, the recent diagnostic log
// (which holds no secret by its own rule). Before Twitch is connected, which is when a newcomer
// most needs help, the report goes without any Twitch identity and the service takes it under
// its per-address limit.

import { getVersion } from "../../shell/app";
import { errorMessage } from "../../shell/errorMessage";
import { getClock } from "../../shell/clock";
import { buildLogExcerpt } from "../../store/diagnosticLog";
import { isOkStatus, postJsonInit, readJsonObject, serviceEndpoint, serviceFetch } from "../../serviceClient/serviceTransport";
import { hideOverlay } from "../page/overlays";
import { pageState, type TwitchCredentials } from "../page/pageState";

export const FEEDBACK_TYPES = ["general", "bug", "feature", "other"] as const;
const MESSAGE_LIMIT = 5000;
const EXCERPT_LINES = 100;
const CLOSE_AFTER_MS = 1_200;

export const FEEDBACK_SENT = "Thanks — your feedback was sent.";
export const FEEDBACK_SENT_WITHOUT_TWITCH = "Thanks — your feedback was sent (without your Twitch channel, as you are not connected).";

// A report carries the Twitch identity only when all of it is there; a half-filled sign-in
// would only be refused by the service.
export function sendsTwitchIdentity(credentials: TwitchCredentials): boolean {
  return Boolean(credentials.clientId && credentials.accessToken && credentials.broadcasterId);
}

// The log's own rule keeps secrets out of it; the excerpt is checked once more on its way out,
// since an error text quoted from elsewhere could still carry one.
function withoutSecrets(excerpt: string, credentials: TwitchCredentials): string {
  let text = excerpt;
  for (const secret of [credentials.accessToken, credentials.refreshToken, credentials.clientSecret]) {
    if (secret) text = text.split(secret).join("[redacted]");
  }
  return text;
}

export async function submitFeedback(
  credentials: TwitchCredentials & { appVersion: string },
  message: string,
  includeLog: boolean,
  feedbackType: string,
): Promise<Record<string, unknown>> {
  const signedIn = sendsTwitchIdentity(credentials);
  const body = {
    access_token: signedIn ? credentials.accessToken : "",
    broadcaster_id: signedIn ? credentials.broadcasterId : "",
    broadcaster_name: signedIn ? credentials.broadcasterName : "",
    message: message.trim().slice(0, MESSAGE_LIMIT),
    feedback_type: (FEEDBACK_TYPES as readonly string[]).includes(feedbackType) ? feedbackType : "general",
    app_version: credentials.appVersion,
    os_platform: typeof navigator === "undefined" ? "" : navigator.userAgent || "",
    log_excerpt: includeLog ? withoutSecrets(buildLogExcerpt(EXCERPT_LINES), credentials) : "",
  };
  const response = await serviceFetch()(serviceEndpoint("/submitDesktopFeedback.php"), postJsonInit(body));
  const answer = await readJsonObject(response);
  if (!isOkStatus(response.status) || answer.ok !== true) {
    throw new Error(typeof answer.error === "string" && answer.error ? answer.error : `HTTP ${response.status}`);
  }
  return answer;
}

async function readVersion(): Promise<string> {
  try {
    return await getVersion();
  } catch {
    return "";
  }
}

export async function submitFeedbackForm(): Promise<void> {
  const field = document.getElementById("feedback-message") as HTMLTextAreaElement | null;
  const typeSelect = document.getElementById("feedback-type") as HTMLSelectElement | null;
  const includeLog = document.getElementById("feedback-include-log") as HTMLInputElement | null;
  const status = document.getElementById("feedback-status");
  const button = document.getElementById("btn-submit-feedback") as HTMLButtonElement | null;
  const setStatus = (text: string) => {
    if (status) status.textContent = text;
  };
  const message = (field?.value ?? "").trim();
  if (!message) {
    setStatus("Please describe the issue before submitting.");
    return;
  }
  const credentials = pageState.credentials;
  const signedIn = sendsTwitchIdentity(credentials);
  if (button?.disabled) return;
  if (button) {
    button.disabled = true;
    button.textContent = "SENDING";
  }
  setStatus("");
  try {
    const appVersion = await readVersion();
    await submitFeedback({ ...credentials, appVersion }, message, includeLog?.checked ?? false, typeSelect?.value ?? "general");
    if (field) field.value = "";
    if (typeSelect) typeSelect.value = "general";
    setStatus(signedIn ? FEEDBACK_SENT : FEEDBACK_SENT_WITHOUT_TWITCH);
    getClock().setTimeout(() => hideOverlay("feedback-modal"), CLOSE_AFTER_MS);
  } catch (error) {
    console.log("[Feedback] Submission failed:", error);
    setStatus(`Unable to send feedback: ${errorMessage(error)}`);
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = "SUBMIT";
    }
  }
}
