// One step of a longer sequence (start-up, the hand-over after connecting, a refresh) whose
// failure must not stop the steps after it: the failure is logged under the caller's label
// and the sequence goes on.

export async function runGuardedStep(label: string, step: () => unknown): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(`${label} failed:`, error);
  }
}

// The same for a step started without waiting: its failure, synchronous or later, is logged,
// never left as an unhandled rejection.
export function startGuardedStep(label: string, step: () => unknown): void {
  void runGuardedStep(label, step);
}
