// Fixtures shared by the page tests: a host that speaks the bridge the way the real one does
// (window.__MIRVAK_HOST__ plus "mirvak:host-event" DOM events), a clock the test drives, and
// the real page markup loaded into jsdom.

import chatWindowHtml from "../../pages/chatWindow.html?raw";
import indexHtml from "../../pages/index.html?raw";
import wizardHtml from "../../pages/wizard.html?raw";
import type { MirvakHost } from "../../pages/shell/bridge";
import type { Clock, TimerHandle } from "../../pages/shell/clock";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  host: MirvakHost;
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  handlers: Record<string, CommandHandler>;
}

export function installFakeHost(handlers: Record<string, CommandHandler> = {}, label = "main"): FakeHost {
  const calls: FakeHost["calls"] = [];
  const fake: FakeHost = {
    calls,
    handlers,
    host: {
      label,
      app: { name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local" },
      build: {
        twitchIdentityUrl: "http://127.0.0.1:9/id",
        twitchHelixUrl: "http://127.0.0.1:9/helix",
        twitchEventSubUrl: "ws://127.0.0.1:9/ws",
        twitchEmoteUrl: "http://127.0.0.1:9/emotes",
        twitchConsoleUrl: "http://127.0.0.1:9/console",
        serviceBaseUrl: "http://127.0.0.1:9/mvc",
        updatePublicKey: "",
      },
      // Like the real bootstrap: arguments cross as JSON, failures are Error(text).
      async invoke(cmd, args = {}) {
        const copy = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        calls.push({ cmd, args: copy });
        const handler = fake.handlers[cmd];
        if (!handler) throw new Error(`Unknown command: ${cmd}`);
        const answer = await handler(copy);
        return answer === undefined ? null : JSON.parse(JSON.stringify(answer));
      },
    },
  };
  window.__MIRVAK_HOST__ = fake.host;
  return fake;
}

export function removeFakeHost(): void {
  delete window.__MIRVAK_HOST__;
}

// What the host runs inside a page to deliver one event.
export function deliverHostEvent(event: string, payload: unknown): void {
  const detail = JSON.parse(JSON.stringify({ event, payload }));
  window.dispatchEvent(new CustomEvent("mirvak:host-event", { detail }));
}

interface FakeTimer {
  at: number;
  callback: () => void;
  repeatMs: number | null;
  delayMs: number;
}

export interface FakeClock {
  clock: Clock;
  advance(ms: number): void;
  pending(): Array<{ repeatMs: number | null; delayMs: number }>;
}

export function createFakeClock(start = 1_700_000_000_000): FakeClock {
  let now = start;
  let nextId = 1;
  const timers = new Map<TimerHandle, FakeTimer>();
  const add = (callback: () => void, ms: number, repeat: boolean): TimerHandle => {
    const id = nextId++;
    timers.set(id, { at: now + ms, callback, repeatMs: repeat ? ms : null, delayMs: ms });
    return id;
  };
  return {
    clock: {
      now: () => now,
      setTimeout: (cb, ms) => add(cb, ms, false),
      clearTimeout: (id) => void timers.delete(id),
      setInterval: (cb, ms) => add(cb, ms, true),
      clearInterval: (id) => void timers.delete(id),
    },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        let nextKey: TimerHandle | null = null;
        let next: FakeTimer | null = null;
        for (const [key, timer] of timers) {
          if (timer.at <= until && (!next || timer.at < next.at)) {
            next = timer;
            nextKey = key;
          }
        }
        if (!next || nextKey === null) break;
        now = next.at;
        if (next.repeatMs === null) timers.delete(nextKey);
        else next.at += next.repeatMs;
        next.callback();
      }
      now = until;
    },
    pending: () => [...timers.values()].map(({ repeatMs, delayMs }) => ({ repeatMs, delayMs })),
  };
}

const PAGES: Record<string, string> = { "index.html": indexHtml, "chatWindow.html": chatWindowHtml, "wizard.html": wizardHtml };

export function readPage(file: string): string {
  const html = PAGES[file];
  if (html === undefined) throw new Error(`No page ${file}`);
  return html;
}

// Replaces the test document with the real page, root element attributes included. Page
// scripts are not run: the tests start them themselves.
const parsedPages = new Map<string, Document>();

export function loadPage(file: string): void {
  let parsed = parsedPages.get(file);
  if (!parsed) {
    parsed = new DOMParser().parseFromString(readPage(file), "text/html");
    parsedPages.set(file, parsed);
  }
  document.replaceChild(document.importNode(parsed.documentElement, true), document.documentElement);
}

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`No element #${id} in the page`);
  return element as T;
}

// Lets pending promise callbacks run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

// A feature whose every member does nothing, except the ones given.
export function stubFeature<T extends object>(members: Partial<T> = {}): T {
  return new Proxy(members, {
    get: (target, key) => (key in target ? target[key as keyof typeof target] : () => undefined),
  }) as T;
}

// The entry of a list at `index` (negative counts from the end), failing the test with a
// clear message when the list is shorter.
export function entryAt<T>(list: readonly T[], index: number): T {
  const entry = list.at(index);
  if (entry === undefined) throw new Error(`expected an entry at ${index}, the list has ${list.length}`);
  return entry;
}

// The value of a record under `key`, failing the test with a clear message when there is none.
export function valueAt<T>(record: Readonly<Record<string, T>>, key: string): T {
  const value = record[key];
  if (value === undefined) throw new Error(`expected a value under ${key}`);
  return value;
}
