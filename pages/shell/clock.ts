// Time and timers for the page scripts, behind one seam so tests can drive them. Everything
// that waits or repeats asks `getClock()` at the moment it schedules.

export type TimerHandle = number;

export interface Clock {
  now(): number;
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms) as unknown as TimerHandle,
  clearTimeout: (handle) => globalThis.clearTimeout(handle),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms) as unknown as TimerHandle,
  clearInterval: (handle) => globalThis.clearInterval(handle),
};

let activeClock: Clock = systemClock;

export function getClock(): Clock {
  return activeClock;
}

export function setClockForTests(clock: Clock | null): void {
  activeClock = clock ?? systemClock;
}
