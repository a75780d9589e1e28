// Chat can arrive hundreds of messages a second. Arrivals wait in one queue; once per frame
// the queue is taken whole, saved with one batched call and shown with one DOM update, in
// arrival order. A batch starts only after the previous one is shown, so nothing overtakes.

import { getClock } from "../shell/clock";

export type ScheduleFrame = (callback: () => void) => void;

// Browsers pause animation frames in a window that is minimised or covered; chat must still be
// saved and the list kept short then, so a timer stands in when no frame comes.
const FRAME_FALLBACK_MS = 100;

export const nextFrame: ScheduleFrame = (callback) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    callback();
  };
  const clock = getClock();
  const timer = clock.setTimeout(once, FRAME_FALLBACK_MS);
  if (typeof requestAnimationFrame === "function") {
    requestAnimationFrame(() => {
      clock.clearTimeout(timer);
      once();
    });
  }
};

export interface FrameBatcher<T> {
  add(entry: T): void;
  // Settles once everything added so far has been handled (for tests and shutdown).
  idle(): Promise<void>;
}

export function createFrameBatcher<T>(handle: (batch: T[]) => Promise<void>, scheduleFrame: ScheduleFrame): FrameBatcher<T> {
  let queue: T[] = [];
  let scheduled = false;
  let running: Promise<void> | null = null;

  function schedule(): void {
    if (scheduled || running) return;
    scheduled = true;
    scheduleFrame(() => {
      scheduled = false;
      run();
    });
  }

  function run(): void {
    if (running || queue.length === 0) return;
    const batch = queue;
    queue = [];
    running = handle(batch)
      .catch((error: unknown) => console.error("[ChatDock] Chat batch failed:", error))
      .finally(() => {
        running = null;
        if (queue.length > 0) schedule();
      });
  }

  return {
    add(entry) {
      queue.push(entry);
      schedule();
    },
    async idle() {
      while (running || queue.length > 0 || scheduled) {
        if (running) await running;
        else await new Promise<void>((resolve) => globalThis.setTimeout(resolve, 5));
      }
    },
  };
}
