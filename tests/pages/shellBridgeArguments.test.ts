// What invoke sends: plain JSON data only. Arguments JSON cannot carry whole are refused with a
// text that names the command, before the host is asked, so no call is left unanswered.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { invoke, installHost } from "../../pages/shell/bridge";
import { installFakeHost, removeFakeHost } from "./pageFixtures";

beforeEach(() => installHost(null));
afterEach(() => removeFakeHost());

function deeplyNested(levels: number): unknown {
  let value: unknown = {};
  for (let i = 0; i < levels; i++) value = { value };
  return value;
}

const cyclic: Record<string, unknown> = { name: "loop" };
cyclic.self = cyclic;

describe("invoke's arguments", () => {
  test.each([
    { title: "a function", args: { value: () => 1 }, why: "a function cannot be sent to the host" },
    { title: "a Symbol", args: { value: Symbol("s") }, why: "a Symbol cannot be sent to the host" },
    { title: "a BigInt", args: { value: 10n }, why: "a BigInt cannot be sent to the host; send it as text" },
    { title: "a page element", args: { value: document.createElement("div") }, why: "a page element or window cannot be sent to the host" },
    { title: "a structure that refers to itself", args: { record: cyclic }, why: "the arguments refer to themselves" },
    {
      title: "100 000 levels of nesting",
      args: { value: deeplyNested(100_000) },
      why: "the arguments are nested more than 64 levels deep",
    },
    {
      title: "a Map",
      args: { value: new Map([["a", 1]]) },
      why: "only text, numbers, true/false, null, lists and plain records can be sent to the host",
    },
    { title: "10 MB of text", args: { payload: "x".repeat(10 * 1024 * 1024) }, why: "a host call may carry at most 1 MiB" },
  ])("refuses $title with a clear text and never asks the host", async ({ args, why }) => {
    const fake = installFakeHost({ "event.emit": () => null });
    await expect(invoke("event.emit", args as Record<string, unknown>)).rejects.toMatchObject({
      name: "HostError",
      message: `Command event.emit cannot be sent: ${why}`,
    });
    expect(fake.calls).toEqual([]);
  });

  test("sends the data JSON would carry: lone surrogates replaced, dates as text, holes as null", async () => {
    const fake = installFakeHost({ "event.emit": () => null });
    const shared = { id: 1 };
    await invoke("event.emit", {
      payload: "a\uD800b\uDC00",
      when: new Date(Date.UTC(2026, 0, 2)),
      list: [undefined, Number.NaN, shared, shared],
      skipped: undefined,
    });
    expect(fake.calls).toEqual([
      {
        cmd: "event.emit",
        args: { payload: "a\uFFFDb\uFFFD", when: "2026-01-02T00:00:00.000Z", list: [null, null, { id: 1 }, { id: 1 }] },
      },
    ]);
  });
});
