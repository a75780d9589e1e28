// Start-up trace of test builds. A host started with MIRVAK_STARTUP_TRACE sets the flag below
// before any page script runs; the page then prints the moments its start-up reaches, in the
// host's "[startup] <phase> <wall-clock ms>" form, for the start-up benchmark. Without the flag
// (every release build) nothing is printed.

interface TraceFlag {
  mirvakStartupTrace?: boolean;
}

function tracing(): boolean {
  return (globalThis as TraceFlag).mirvakStartupTrace === true;
}

function print(phase: string, sincePageStart: number): void {
  console.info(`[startup] ${phase} ${(performance.timeOrigin + sincePageStart).toFixed(3)}`);
}

export function traceStartup(phase: string): void {
  if (tracing()) print(phase, performance.now());
}

// The moment the page as it now stands has been drawn: a frame callback runs just before the
// next frame is painted, and a task queued from it runs once that frame is done. The benchmark
// counts start-up up to here, since a page shown but not yet drawn is not seen by anyone.
export function traceNextPaint(phase: string): void {
  if (!tracing()) return;
  requestAnimationFrame(() => setTimeout(() => print(phase, performance.now())));
}

// The document's own milestones, which no script of ours sees happen: printed once, when the
// page is shown.
export function traceDocumentMilestones(): void {
  if (!tracing()) return;
  const [navigation] = performance.getEntriesByType("navigation") as PerformanceNavigationTiming[];
  if (!navigation) return;
  print("document received", navigation.responseEnd);
  print("document parsed", navigation.domInteractive);
  print("scripts run", navigation.domContentLoadedEventEnd);
}
