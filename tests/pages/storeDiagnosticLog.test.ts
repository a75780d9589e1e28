import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { appendDiagnosticLog, buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { createFakeClock, type FakeClock } from "./pageFixtures";

let fakeClock: FakeClock;

beforeEach(() => {
  clearDiagnosticLogForTests();
  fakeClock = createFakeClock(Date.UTC(2025, 0, 31, 18, 4, 5, 123));
  setClockForTests(fakeClock.clock);
});

afterEach(() => setClockForTests(null));

const messages = (excerpt: string) => excerpt.split("\n").map((line) => line.replace(/^\[[^\]]*\] \[[^\]]*\] /, ""));
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `entry ${from + i}`);

test("the log keeps the last 200 entries and the excerpt gives the last 100 by default", () => {
  for (let n = 1; n <= 250; n++) appendDiagnosticLog("eventsub", `entry ${n}`);
  expect(messages(buildLogExcerpt(1000))).toEqual(range(51, 250));
  expect(messages(buildLogExcerpt())).toEqual(range(151, 250));
});

test.each([
  { title: "more than there are", count: 5, expected: ["entry 1", "entry 2", "entry 3"] },
  { title: "fewer than there are", count: 2, expected: ["entry 2", "entry 3"] },
  { title: "none", count: 0, expected: [""] },
])("an excerpt asking for $title", ({ count, expected }) => {
  for (let n = 1; n <= 3; n++) appendDiagnosticLog("tts", `entry ${n}`);
  expect(messages(buildLogExcerpt(count))).toEqual(expected);
});

test("lines carry the UTC time with milliseconds and the category, joined without a trailing line feed", () => {
  const consoleSpies = (["log", "info", "warn", "error", "debug"] as const).map((level) => vi.spyOn(console, level));
  appendDiagnosticLog("eventsub", "Chat listener status: connected");
  fakeClock.advance(1_001);
  appendDiagnosticLog("heartbeat", 404);
  expect(buildLogExcerpt()).toBe(
    "[2025-01-31T18:04:05.123Z] [eventsub] Chat listener status: connected\n[2025-01-31T18:04:06.124Z] [heartbeat] 404",
  );
  for (const spy of consoleSpies) expect(spy).not.toHaveBeenCalled();
});

test("an empty log gives empty text", () => {
  expect(buildLogExcerpt()).toBe("");
});
