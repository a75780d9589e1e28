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

// Reads the body of a refused answer for Twitch's `message`; an empty or non-JSON body, or one
// without a text `message`, leaves the plain status.
export async function httpErrorFrom(response: Response): Promise<HttpError> {
  let message: string | undefined;
  try {
    const body: unknown = JSON.parse(await response.text());
    if (typeof body === "object" && body !== null) {
      const candidate = (body as { message?: unknown }).message;
      if (typeof candidate === "string" && candidate !== "") message = candidate;
    }
  } catch {
    // Not JSON (or the body could not be read): the status is all we can say.
  }
  return new HttpError(response.status, message);
}

// The one console line every quiet read writes when it gives up.
export function logQuietReadFailure(operation: string, error: unknown): void {
  console.error(`[TwitchAPI] ${operation} failed:`, error);
}

export function isBlank(value: string | null | undefined): boolean {
  return value === undefined || value === null || value === "";
}
