// The page's one door to the host: `window.__MIRVAK_HOST__`, injected by the host before any
// page script runs. Everything else in pages/shell goes through `invoke` here.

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

// Sends one command and settles with its JSON answer. Every failure, including a host that
// throws synchronously or is missing altogether, arrives as a rejected HostError.
export async function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const host = currentHost();
  if (!host) throw new HostError(NO_HOST_MESSAGE);
  try {
    return (await host.invoke(cmd, args)) as T;
  } catch (reason) {
    throw toHostError(reason);
  }
}
