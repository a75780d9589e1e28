// The page's one door to the host: `window.__MIRVAK_HOST__`, injected by the host before any
// page script runs. Everything else in pages/shell goes through `invoke` here.

import type { HostCommand } from "./hostCommands";
import { HostError, toHostError } from "./hostError";

export interface HostAppInfo {
  name: string;
  version: string;
  identifier: string;
}

export interface BuildValues {
  twitchIdentityUrl: string;
  twitchHelixUrl: string;
  twitchEventSubUrl: string;
  twitchEmoteUrl: string;
  twitchConsoleUrl: string;
  serviceBaseUrl: string;
  updatePublicKey: string;
}

export type CommandArgs = Record<string, unknown>;

export interface MirvakHost {
  label: string;
  app: HostAppInfo;
  build: BuildValues;
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __MIRVAK_HOST__?: MirvakHost;
  }
}

// A host installed by tests (or by a page that runs outside the application) wins over the
// injected one; `null` means "use whatever the window carries".
let installedHost: MirvakHost | null = null;

export function installHost(host: MirvakHost | null): void {
  installedHost = host;
}

export const setHostForTests = installHost;

export function currentHost(): MirvakHost | null {
  if (installedHost) return installedHost;
  return (typeof window !== "undefined" && window.__MIRVAK_HOST__) || null;
}

export function isInsideHost(): boolean {
  return currentHost() !== null;
}

export const NO_HOST_MESSAGE = "The application host is not available";

// Arguments nested deeper than this are refused; the host refuses them too.
export const MAX_ARGUMENT_DEPTH = 64;
// The most text one call may carry (the JSON of {cmd, args}, in UTF-8 bytes); see docs/bridge.md.
export const MAX_CALL_BYTES = 1024 * 1024;

interface Budget {
  left: number;
}

const wellFormed = (text: string): string =>
  text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");

function isPlainRecord(value: object): boolean {
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function isPageObject(value: object): boolean {
  return (typeof Node === "function" && value instanceof Node) || (typeof Window === "function" && value instanceof Window);
}

// Reduces a value to the plain JSON data the host reads, or says why it cannot be sent. What
// JSON.stringify would silently drop (a function, a Symbol) or choke on (a structure that refers
// to itself, nesting without end) would otherwise leave the call unanswered or send something
// else than the caller meant. A lone UTF-16 surrogate has no UTF-8 form and becomes U+FFFD.
function plainValue(value: unknown, depth: number, open: Set<object>, budget: Budget): unknown {
  switch (typeof value) {
    case "string":
      // Counted before any copy is made, so an oversized text costs nothing but this check.
      budget.left -= value.length;
      if (budget.left < 0) throw new TypeError("a host call may carry at most 1 MiB");
      return wellFormed(value);
    case "number":
      return Number.isFinite(value) ? value : null;
    case "boolean":
    case "undefined":
      return value;
    case "function":
      throw new TypeError("a function cannot be sent to the host");
    case "symbol":
      throw new TypeError("a Symbol cannot be sent to the host");
    case "bigint":
      throw new TypeError("a BigInt cannot be sent to the host; send it as text");
  }
  if (value === null) return null;
  const object = value as object;
  if (depth >= MAX_ARGUMENT_DEPTH) {
    throw new TypeError(`the arguments are nested more than ${MAX_ARGUMENT_DEPTH} levels deep`);
  }
  if (isPageObject(object)) throw new TypeError("a page element or window cannot be sent to the host");
  const withToJson = object as { toJSON?: unknown };
  if (typeof withToJson.toJSON === "function") {
    return plainValue((withToJson.toJSON as () => unknown).call(object), depth, open, budget);
  }
  if (!Array.isArray(object) && !isPlainRecord(object)) {
    throw new TypeError("only text, numbers, true/false, null, lists and plain records can be sent to the host");
  }
  if (open.has(object)) throw new TypeError("the arguments refer to themselves");
  open.add(object);
  let copy: unknown;
  if (Array.isArray(object)) {
    copy = object.map((item: unknown) => plainValue(item, depth + 1, open, budget) ?? null);
  } else {
    const record: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(object)) {
      budget.left -= key.length;
      const plain = plainValue(item, depth + 1, open, budget);
      if (plain !== undefined) record[wellFormed(key)] = plain;
    }
    copy = record;
  }
  open.delete(object);
  return copy;
}

/** The arguments as the plain JSON data the host receives; throws a HostError naming the command. */
export function hostArguments(cmd: string, args: CommandArgs): CommandArgs {
  try {
    return plainValue(args, 0, new Set(), { left: MAX_CALL_BYTES }) as CommandArgs;
  } catch (reason) {
    const why = reason instanceof Error ? reason.message : String(reason);
    throw new HostError(`Command ${cmd} cannot be sent: ${why}`);
  }
}

// Sends one command and settles with its JSON answer. Every failure, including arguments that
// cannot be sent, a host that throws synchronously or is missing altogether, arrives as a
// rejected HostError.
export async function invoke<T = unknown>(cmd: HostCommand, args: CommandArgs = {}): Promise<T> {
  const host = currentHost();
  if (!host) throw new HostError(NO_HOST_MESSAGE);
  const sent = hostArguments(cmd, args);
  try {
    return (await host.invoke(cmd, sent)) as T;
  } catch (reason) {
    throw toHostError(reason);
  }
}
