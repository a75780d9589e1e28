// The diagnostic log: the page's last 200 background failures and status changes, kept in
// memory only, so a feedback report can carry the recent history. Appending never fails and
// never writes to the console; callers log there themselves where they want to.

import { getClock } from "../shell/clock";

export interface DiagnosticLogEntry {
  ts: string;
  category: string;
  message: string;
}

const DIAGNOSTIC_LOG_CAPACITY = 200;

const entries: DiagnosticLogEntry[] = [];

export function appendDiagnosticLog(category: string, message: unknown): void {
  let ts: string;
  try {
    ts = new Date(getClock().now()).toISOString();
  } catch {
    // A clock that answers nonsense must not lose the entry.
    ts = new Date().toISOString();
  }
  entries.push({ ts, category: String(category), message: String(message) });
  if (entries.length > DIAGNOSTIC_LOG_CAPACITY) entries.shift();
}

// The last `count` entries, oldest first, one line each, without a trailing line feed.
export function buildLogExcerpt(count = 100): string {
  const wanted = Number.isNaN(count) ? 100 : Math.max(0, Math.floor(count));
  if (wanted === 0) return "";
  return entries
    .slice(-wanted)
    .map((entry) => `[${entry.ts}] [${entry.category}] ${entry.message}`)
    .join("\n");
}

export function clearDiagnosticLogForTests(): void {
  entries.length = 0;
}
