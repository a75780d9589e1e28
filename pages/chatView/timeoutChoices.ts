// The timeout lengths a moderator picks from, and how a length reads in what the app says
// ("ViewerVal timed out for 10 minutes.").

export interface TimeoutChoice {
  seconds: number;
  label: string;
}

export const TIMEOUT_CHOICES: readonly TimeoutChoice[] = [
  { seconds: 60, label: "1 minute" },
  { seconds: 600, label: "10 minutes" },
  { seconds: 3600, label: "1 hour" },
  { seconds: 86400, label: "1 day" },
  { seconds: 604800, label: "1 week" },
];

export const DEFAULT_TIMEOUT_SECONDS = 600;

const UNITS: readonly [seconds: number, one: string, many: string][] = [
  [604800, "week", "weeks"],
  [86400, "day", "days"],
  [3600, "hour", "hours"],
  [60, "minute", "minutes"],
  [1, "second", "seconds"],
];

// The largest unit that measures the length exactly: 600 is "10 minutes", 90 is "90 seconds".
export function describeTimeout(seconds: number): string {
  const [size, one, many] = UNITS.find(([unit]) => seconds % unit === 0) ?? UNITS[UNITS.length - 1]!;
  const count = seconds / size;
  return `${count} ${count === 1 ? one : many}`;
}
