// The text of a failure, whatever shape it arrived in: an Error, an Error-like record from
// another window or the host, or anything else.

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}
