import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { WINDOW_CREATED_EVENT, WINDOW_DESTROYED_EVENT, WINDOW_ERROR_EVENT } from "../../pages/shell/windows";
import type { ChatFeedMessage } from "../../pages/chatView/chatFeed";
import { createChatPopout, type ChatPopout } from "../../pages/dashboard/chatDock/chatPopout";
import {
  byId,
  createFakeClock,
  deliverHostEvent,
  installFakeHost,
  loadPage,
  removeFakeHost,
  settle,
  type FakeClock,
  type FakeHost,
} from "./pageFixtures";

interface FakeWindow {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  x: number;
  y: number;
}

// The host's windows as the window commands see them: creation is reported by a lifecycle
// event after the answer, as in the real host.
function installWindowHost(mainWidth: number): { host: FakeHost; windows: Map<string, FakeWindow>; closeChatWindow(): void } {
  const windows = new Map<string, FakeWindow>([
    [
      "main",
      { label: "main", url: "app://localhost/index.html", title: "Mirvak Desktop Dashboard", width: mainWidth, height: 860, x: 40, y: 30 },
    ],
  ]);
  const host = installFakeHost({
    "window.list": () => [...windows.values()].map((w) => ({ ...w, visible: true, focused: w.label === "main" })),
    "window.create": (args) => {
      const label = String(args.label);
      windows.set(label, {
        label,
        url: String(args.url),
        title: String(args.title),
        width: Number(args.width),
        height: Number(args.height),
        x: Number(args.x),
        y: Number(args.y),
      });
      setTimeout(() => deliverHostEvent(WINDOW_CREATED_EVENT, { label }), 0);
    },
    "window.set_size": (args) => {
      const window = windows.get(String(args.label));
      if (!window) throw new Error(`There is no window labelled ${String(args.label)}`);
      window.width = Number(args.width);
      window.height = Number(args.height);
    },
    "window.set_focus": () => undefined,
  });
  return {
    host,
    windows,
    closeChatWindow() {
      windows.delete("chat-window");
      deliverHostEvent(WINDOW_DESTROYED_EVENT, { label: "chat-window" });
    },
  };
}

let fakeClock: FakeClock;
let feed: ChatFeedMessage[];
let popout: ChatPopout;

const dockHidden = () => byId("mirvak-chat-dock").classList.contains("hidden");
const bodyPlacement = () => [...document.body.classList].filter((name) => name.startsWith("chat-dock-"));
const waitFor = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 2000 });

beforeEach(() => {
  loadPage("index.html");
  resetEventsForTests();
  fakeClock = createFakeClock();
  setClockForTests(fakeClock.clock);
  feed = [];
  popout = createChatPopout({ postToFeed: (message) => void feed.push(message) });
});

afterEach(() => {
  setClockForTests(null);
  removeFakeHost();
});

// The closing steps restore the width one turn after the destroyed event.
async function afterClosing(): Promise<void> {
  await settle();
  fakeClock.advance(0);
  await vi.waitFor(() => expect(feed.at(-1)).toEqual({ type: "popout_closed" }), { timeout: 2000 });
}

describe("dock placement", () => {
  test.each([
    { mode: "left", classes: ["chat-dock-left"], hidden: false },
    { mode: "right", classes: ["chat-dock-right"], hidden: false },
    { mode: "none", classes: [], hidden: true },
    { mode: "bottom", classes: [], hidden: true },
  ])("placement $mode gives the body $classes and the dock hidden: $hidden", ({ mode, classes, hidden }) => {
    popout.setChatDockPlacement("right");
    popout.setChatDockPlacement(mode);
    expect(bodyPlacement()).toEqual(classes);
    expect(dockHidden()).toBe(hidden);
  });
});

describe("the chat window", () => {
  test.each([
    { title: "a wide window gives up the dock's width", width: 1200, narrowed: 840 },
    { title: "a narrower window stops at 550", width: 800, narrowed: 550 },
    { title: "a window already under 550 is not widened", width: 500, narrowed: 500 },
  ])("$title, and closing the chat window restores the width and the dock", async ({ width, narrowed }) => {
    const { host, windows, closeChatWindow } = installWindowHost(width);
    popout.setChatDockPlacement("right");

    await popout.openChatPopout();
    expect(windows.get("main")?.width).toBe(narrowed);
    expect(windows.get("main")?.height).toBe(860);
    expect(windows.get("chat-window")).toEqual({
      label: "chat-window",
      url: "chatWindow.html",
      title: "Mirvak Chat",
      width: 380,
      height: 640,
      // Right beside the narrowed main window.
      x: 40 + narrowed,
      y: 30,
    });
    expect(dockHidden()).toBe(true);
    expect(bodyPlacement()).toEqual([]);
    expect(popout.popoutActive()).toBe(true);

    closeChatWindow();
    await afterClosing();
    expect(windows.get("main")?.width).toBe(width);
    expect(dockHidden()).toBe(false);
    expect(bodyPlacement()).toEqual(["chat-dock-right"]);
    expect(popout.popoutActive()).toBe(false);
    expect(host.calls.filter((call) => call.cmd === "window.create")).toHaveLength(1);
  });

  test("a placement chosen while the chat window is open waits for it to close", async () => {
    const { closeChatWindow } = installWindowHost(1200);
    popout.setChatDockPlacement("right");
    await popout.openChatPopout();

    popout.setChatDockPlacement("left");
    expect(dockHidden()).toBe(true);
    expect(bodyPlacement()).toEqual([]);

    closeChatWindow();
    await afterClosing();
    expect(dockHidden()).toBe(false);
    expect(bodyPlacement()).toEqual(["chat-dock-left"]);
  });

  test("an open chat window is focused and watched instead of opened again", async () => {
    const { host, windows, closeChatWindow } = installWindowHost(1200);
    windows.set("chat-window", { label: "chat-window", url: "chatWindow.html", title: "Mirvak Chat", width: 380, height: 640, x: 0, y: 0 });
    popout.setChatDockPlacement("left");

    await popout.openChatPopout();
    expect(host.calls.map((call) => call.cmd)).not.toContain("window.create");
    expect(host.calls.filter((call) => call.cmd === "window.set_focus").map((call) => call.args)).toEqual([{ label: "chat-window" }]);
    expect(windows.get("main")?.width).toBe(840);

    closeChatWindow();
    await afterClosing();
    expect(windows.get("main")?.width).toBe(1200);
    expect(bodyPlacement()).toEqual(["chat-dock-left"]);
  });

  test("a second click while the window is being opened opens nothing more", async () => {
    const { host, windows } = installWindowHost(1200);
    popout.setChatDockPlacement("right");
    await Promise.all([popout.openChatPopout(), popout.openChatPopout()]);
    expect(host.calls.filter((call) => call.cmd === "window.create")).toHaveLength(1);
    expect(windows.get("main")?.width).toBe(840);
  });

  test("a refused window leaves the dashboard as it was", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { host, windows } = installWindowHost(1200);
    host.handlers["window.create"] = (args) => {
      setTimeout(() => deliverHostEvent(WINDOW_ERROR_EVENT, { label: String(args.label), error: "no display" }), 0);
    };
    popout.setChatDockPlacement("right");

    await popout.openChatPopout();
    expect(errors).toHaveBeenCalledWith("[ChatDock] Could not open separate chat window:", new Error("no display"));
    expect(windows.get("main")?.width).toBe(1200);
    expect(dockHidden()).toBe(false);
    expect(bodyPlacement()).toEqual(["chat-dock-right"]);
  });

  test("a failing resize is logged and the dock still moves out and back", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { host, closeChatWindow } = installWindowHost(1200);
    host.handlers["window.set_size"] = () => {
      throw new Error("Command window.set_size failed: gone");
    };
    popout.setChatDockPlacement("right");

    await popout.openChatPopout();
    expect(errors).toHaveBeenCalledWith("[ChatDock] resizeMainWindowForPopout failed:", expect.any(Error));
    expect(dockHidden()).toBe(true);
    closeChatWindow();
    await afterClosing();
    await waitFor(() => !dockHidden());
    expect(bodyPlacement()).toEqual(["chat-dock-right"]);
  });
});
