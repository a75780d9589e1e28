// The failures of the Helix operations. A refused request becomes an `HttpError` whose
// message is Twitch's own `message` text, unchanged, because callers show it to the user and
// some read Twitch's wording out of it; without one it reads "HTTP <status>". Guards check
// `name` so they still hold for errors that crossed windows.

export const MISSING_CHANNEL = "Missing Twitch channel identity.";
export const MISSING_CHANNEL_OR_USER = "Missing Twitch channel identity or target user.";

export class HttpError extends Error {
  override readonly name = "HttpError";
  readonly status: number;

  constructor(status: number, message?: string) {
    super(message || `HTTP ${status}`);
    this.status = status;
  }
}

export function isHttpError(value: unknown): value is HttpError {
  return typeof value === "object" && value !== null && (value as { name?: unknown }).name === "HttpError";
}

export interface TwitchErrorBody {
  // The parsed JSON body; {} when it was empty, not JSON or unreadable.
  body: unknown;
  // Twitch's `message` text, when the body has a non-empty one.
  message: string | undefined;
}

// The one reader of a refused answer's body, for Helix, EventSub and the identity service alike.
export async function readTwitchErrorBody(response: Response): Promise<TwitchErrorBody> {
  let body: unknown = {};
  try {
    body = JSON.parse(await response.text());
  } catch {
    // Not JSON (or the body could not be read): the status is all we can say.
  }
  const candidate = typeof body === "object" && body !== null ? (body as { message?: unknown }).message : undefined;
  return { body, message: typeof candidate === "string" && candidate !== "" ? candidate : undefined };
}

// An empty or non-JSON body, or one without a text `message`, leaves the plain status.
export async function httpErrorFrom(response: Response): Promise<HttpError> {
  return new HttpError(response.status, (await readTwitchErrorBody(response)).message);
}

// The one console line every quiet read writes when it gives up.
export function logQuietReadFailure(operation: string, error: unknown): void {
  console.error(`[TwitchAPI] ${operation} failed:`, error);
}

export function isBlank(value: string | null | undefined): boolean {
  return value === undefined || value === null || value === "";
}
