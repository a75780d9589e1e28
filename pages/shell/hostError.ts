// The error every failed host call turns into. Guards check `name` rather than `instanceof`
// so the check still holds for errors that crossed windows or were rebuilt from plain objects.

export class HostError extends Error {
  override readonly name = "HostError";

  constructor(message: string) {
    super(message);
  }
}

export function isHostError(value: unknown): value is HostError {
  return typeof value === "object" && value !== null && (value as { name?: unknown }).name === "HostError";
}

// The host rejects with an Error whose message is its own text; anything else (a thrown
// string, an odd object) is turned into the most readable text we can get from it.
export function toHostError(reason: unknown): HostError {
  if (isHostError(reason)) return reason;
  if (reason instanceof Error) return new HostError(reason.message);
  if (typeof reason === "string") return new HostError(reason);
  if (typeof reason === "object" && reason !== null && typeof (reason as { message?: unknown }).message === "string") {
    return new HostError((reason as { message: string }).message);
  }
  return new HostError(String(reason));
}
