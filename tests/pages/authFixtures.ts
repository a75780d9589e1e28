// Fixtures of the Twitch authorization tests: a host with the real SQLite settings store and a
// window manager that reports creation the way the real shell does (a lifecycle event after
// `window.create` answered), and a console whose every line can be searched for secrets.

import { vi } from "vitest";
import { answerDialogs, type AnsweredDialogs } from "./dialogFixtures";
import { deliverHostEvent } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

export interface FakeWindow {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  center: boolean;
  resizable: boolean;
}

export interface AuthHost extends SqliteHost {
  windows: FakeWindow[];
  created: FakeWindow[];
  closed: string[];
  // The next creations fail with this text ("" for a failure without text); null lets them succeed.
  failWindowCreation(text: string | null): void;
}

export async function openAuthHost(): Promise<AuthHost> {
  const host = (await openTestStore("open")) as SqliteHost;
  const windows: FakeWindow[] = [
    { label: "main", url: "app://localhost/index.html", title: "Mirvak", width: 1200, height: 800, center: true, resizable: true },
  ];
  const created: FakeWindow[] = [];
  const closed: string[] = [];
  let creationFailure: string | null = null;

  host.handlers["window.list"] = () =>
    windows.map(({ label, url, title, width, height }) => ({ label, url, title, width, height, visible: true, focused: false }));
  host.handlers["window.close"] = (args) => {
    const label = String(args.label);
    const index = windows.findIndex((w) => w.label === label);
    if (index < 0) throw new Error(`No window ${label}`);
    windows.splice(index, 1);
    closed.push(label);
    setTimeout(() => deliverHostEvent("mirvak://window-destroyed", { label }), 0);
    return null;
  };
  host.handlers["window.create"] = (args) => {
    const window = args as unknown as FakeWindow;
    created.push(window);
    const failure = creationFailure;
    setTimeout(() => {
      if (failure === null) {
        windows.push(window);
        deliverHostEvent("mirvak://window-created", { label: window.label });
      } else {
        deliverHostEvent("mirvak://window-error", failure ? { label: window.label, error: failure } : { label: window.label });
      }
    }, 0);
    return null;
  };
  host.handlers["start_oauth_callback_listener"] = () => null;

  return Object.assign(host, {
    windows,
    created,
    closed,
    failWindowCreation(text: string | null) {
      creationFailure = text;
    },
  });
}

export function closeAuthHost(): void {
  closeTestStore();
}

// Every console line and dialog text the code under test wrote, as text, so a test can show
// that no secret reached any of them. The page's own dialogs are answered by their buttons
// (questions with yes unless the test says no through `dialogs.answer`).
export function captureOutput(): { lines: string[]; alerts: string[]; dialogs: AnsweredDialogs } {
  const lines: string[] = [];
  const alerts: string[] = [];
  const record = (...parts: unknown[]) => {
    lines.push(
      parts
        .map((part) =>
          part instanceof Error
            ? `${part.message} ${part.stack ?? ""}`
            : typeof part === "string"
              ? part
              : (JSON.stringify(part) ?? String(part)),
        )
        .join(" "),
    );
  };
  for (const method of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, method).mockImplementation(record);
  // The setup wizard still speaks through the browser's alert.
  vi.spyOn(window, "alert").mockImplementation((text?: unknown) => void alerts.push(String(text)));
  return { lines, alerts, dialogs: answerDialogs({ notices: alerts }) };
}
