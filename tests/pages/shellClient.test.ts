import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { getVersion } from "../../pages/shell/app";
import { invoke, installHost } from "../../pages/shell/bridge";
import { emit, emitTo, listen, once, resetEventsForTests } from "../../pages/shell/events";
import type { HostCommand } from "../../pages/shell/hostCommands";
import { HostError, isHostError } from "../../pages/shell/hostError";
import { createWebviewWindow, getWindowByLabel } from "../../pages/shell/windows";
import { deliverHostEvent, installFakeHost, removeFakeHost, settle } from "./pageFixtures";

beforeEach(() => {
  resetEventsForTests();
  installHost(null);
});
afterEach(() => removeFakeHost());

describe("invoke", () => {
  test("sends the command with its arguments and resolves with the host's answer", async () => {
    const fake = installFakeHost({
      "app.info": () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" }),
    });
    await expect(invoke("app.info", { probe: 1 })).resolves.toMatchObject({ version: "1.1.7" });
    expect(fake.calls).toEqual([{ cmd: "app.info", args: { probe: 1 } }]);
    await expect(getVersion()).resolves.toBe("1.1.7");
  });

  test.each([
    {
      title: "a rejection with Error(text)",
      fail: () => Promise.reject(new Error("Command process.restart is not allowed in window chat-window")),
      text: "Command process.restart is not allowed in window chat-window",
    },
    { title: "a rejection with a bare string", fail: () => Promise.reject("Unknown command: nope"), text: "Unknown command: nope" },
    {
      title: "a synchronous throw",
      fail: () => {
        throw new Error("Command sql.load failed: disk full");
      },
      text: "Command sql.load failed: disk full",
    },
  ])("turns $title into a HostError carrying the host's text", async ({ fail, text }) => {
    installHost({ ...installFakeHost().host, invoke: fail as never });
    const error = await invoke("anything" as HostCommand).catch((e: unknown) => e);
    expect(isHostError(error)).toBe(true);
    expect(error).toBeInstanceOf(HostError);
    expect((error as Error).message).toBe(text);
  });

  test("rejects with a HostError when the page runs without a host", async () => {
    await expect(invoke("app.info")).rejects.toMatchObject({ name: "HostError" });
  });

  test("the guard goes by name, so errors rebuilt from plain objects still count", () => {
    expect(isHostError({ name: "HostError", message: "x" })).toBe(true);
    expect(isHostError(new Error("x"))).toBe(false);
    expect(isHostError(null)).toBe(false);
  });
});

describe("host events", () => {
  test("one window listener fans events out by name, and unlisten stops delivery", async () => {
    const addSpy = vi.spyOn(window, "addEventListener");
    const first: unknown[] = [];
    const second: unknown[] = [];
    const other: unknown[] = [];
    const unlistenFirst = await listen("oauth-callback", (e) => first.push(e.payload));
    await listen("oauth-callback", (e) => second.push(e.payload));
    await listen("oauth-callback-error", (e) => other.push(e.payload));
    expect(addSpy.mock.calls.filter(([name]) => name === "mirvak:host-event")).toHaveLength(1);

    deliverHostEvent("oauth-callback", "code=abc&state=xyz");
    unlistenFirst();
    deliverHostEvent("oauth-callback", "code=def");

    expect(first).toEqual(["code=abc&state=xyz"]);
    expect(second).toEqual(["code=abc&state=xyz", "code=def"]);
    expect(other).toEqual([]);
  });

  test("a failing handler does not keep the event from the others", async () => {
    const errorSpy = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await listen("tick", () => {
      throw new Error("boom");
    });
    await listen("tick", () => seen.push("second"));
    deliverHostEvent("tick", null);
    expect(seen).toEqual(["second"]);
    expect(errorSpy).toHaveBeenCalled();
  });

  test("once delivers a single event", async () => {
    const seen: unknown[] = [];
    await once("tick", (e) => seen.push(e.payload));
    deliverHostEvent("tick", 1);
    deliverHostEvent("tick", 2);
    expect(seen).toEqual([1]);
  });

  test("emit and emitTo go through the host's event commands", async () => {
    const fake = installFakeHost({ "event.emit": () => null, "event.emit_to": () => null });
    await emit("mirvak-ping", { n: 1 });
    await emitTo("chat-window", "mirvak-ping", "x");
    expect(fake.calls).toEqual([
      { cmd: "event.emit", args: { event: "mirvak-ping", payload: { n: 1 } } },
      { cmd: "event.emit_to", args: { target: "chat-window", event: "mirvak-ping", payload: "x" } },
    ]);
  });
});

describe("webview windows", () => {
  test("creation resolves 'created' from the lifecycle event of its own label only", async () => {
    const fake = installFakeHost({ "window.create": () => null });
    const handle = createWebviewWindow("setup-wizard", {
      url: "wizard.html",
      title: "Mirvak Setup Wizard",
      width: 1200,
      height: 800,
      center: true,
      resizable: false,
    });
    let created = false;
    void handle.once("created").then(() => (created = true));

    deliverHostEvent("mirvak://window-created", { label: "chat-window" });
    await settle();
    expect(created).toBe(false);

    deliverHostEvent("mirvak://window-created", { label: "setup-wizard" });
    await settle();
    expect(created).toBe(true);
    expect(fake.calls[0]).toMatchObject({
      cmd: "window.create",
      args: {
        label: "setup-wizard",
        url: "wizard.html",
        title: "Mirvak Setup Wizard",
        width: 1200,
        height: 800,
        center: true,
        resizable: false,
      },
    });

    // A caller that asks after the fact is not left waiting.
    await expect(handle.once("created")).resolves.toEqual({ label: "setup-wizard" });

    const destroyed = handle.once("destroyed");
    deliverHostEvent("mirvak://window-destroyed", { label: "setup-wizard" });
    await expect(destroyed).resolves.toEqual({ label: "setup-wizard" });
  });

  test.each([
    {
      title: "an error event from the host",
      handlers: { "window.create": () => null },
      after: () => deliverHostEvent("mirvak://window-error", { label: "twitch-auth-1", error: "WebKit could not load the page" }),
      text: "WebKit could not load the page",
    },
    {
      title: "a refused window.create",
      handlers: {
        "window.create": () => {
          throw new Error("Command window.create needs the text argument 'url'");
        },
      },
      after: () => {},
      text: "Command window.create needs the text argument 'url'",
    },
  ])("creation reports 'error' with the text for $title", async ({ handlers, after, text }) => {
    installFakeHost(handlers);
    const handle = createWebviewWindow("twitch-auth-1", { url: "https://id.example/authorize" });
    const outcome = Promise.race([handle.once("created").then(() => "created"), handle.once("error").then((p) => p.error)]);
    await settle();
    after();
    await expect(outcome).resolves.toBe(text);
  });

  test("getWindowByLabel finds open windows through window.list", async () => {
    installFakeHost({
      "window.list": () => [
        {
          label: "main",
          url: "app://localhost/index.html",
          title: "Mirvak Desktop Dashboard",
          width: 1080,
          height: 860,
          visible: true,
          focused: true,
        },
      ],
      "window.set_focus": () => null,
    });
    expect(await getWindowByLabel("chat-window")).toBeNull();
    const main = await getWindowByLabel("main");
    expect(main?.label).toBe("main");
    await expect(main!.setFocus()).resolves.toBeUndefined();
  });
});
