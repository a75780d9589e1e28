// The header's texts that this frame writes itself: the channel banner and the version.

import { getVersion } from "../../shell/app";
import { pageState } from "./pageState";
import { workingChannel } from "./workingChannel";

export function updateChannelHeading(): void {
  const heading = document.getElementById("display-channel-name");
  if (!heading) return;
  const name = workingChannel(pageState).name.trim() || "MIRVAK";
  heading.textContent = name.toUpperCase();
}

export async function showAppVersion(): Promise<void> {
  let version: string;
  try {
    version = await getVersion();
  } catch (error) {
    console.error("[Version] Unable to read app version:", error);
    return;
  }
  const label = document.getElementById("app-version-label");
  if (label) label.textContent = `MIRVAK DASHBOARD v${version}`;
  const about = document.getElementById("settings-app-version");
  if (about) about.textContent = `App Version: v${version}`;
}
