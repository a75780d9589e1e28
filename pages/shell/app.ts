// Application identity as the host knows it (name, version, bundle identifier).

import { invoke } from "./bridge";

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  shellVersion: string;
}

export function getAppInfo(): Promise<AppInfo> {
  return invoke<AppInfo>("app.info");
}

export async function getName(): Promise<string> {
  return (await getAppInfo()).name;
}

export async function getVersion(): Promise<string> {
  return (await getAppInfo()).version;
}

export async function getIdentifier(): Promise<string> {
  return (await getAppInfo()).identifier;
}
