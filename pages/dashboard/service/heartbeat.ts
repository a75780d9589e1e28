// Once a minute while connected: tells the service this installation runs for the working
// channel, and takes back the donation link and the channel's announcements.

import { getClock } from "../../shell/clock";
import { setSetting } from "../../store/settingsStore";
import { CLIENT_TYPE, postHeartbeat } from "../../serviceClient/heartbeatRequest";
import { isInstallationHash } from "../../serviceClient/installationHash";
import { pageState } from "../page/pageState";
import { showLastUpdate, STATUS_LINE_ID } from "../page/statusLine";
import { workingChannel } from "../page/workingChannel";
import { takeAnnouncements } from "./announcements";
import { DONATION_LINK_KEY, showDonationLink } from "./donationLink";

const LAST_UPDATE_AFTER_MS = 3_000;

export async function sendHeartbeat(): Promise<void> {
  const channel = workingChannel(pageState);
  const { accessToken } = pageState.credentials;
  if (!channel.id || !accessToken) return;
  const hash = pageState.installationHash;
  if (!isInstallationHash(hash) || !channel.name) {
    console.warn("[Heartbeat] Skipping — incomplete client identity:", {
      hasInstallationHash: Boolean(hash),
      installationHashValid: isInstallationHash(hash),
      broadcasterId: channel.id,
      broadcasterName: channel.name,
    });
    return;
  }
  const line = document.getElementById(STATUS_LINE_ID);
  if (line) line.textContent = "Pinging Mirvak Server";
  try {
    const result = await postHeartbeat(
      {
        client_type: CLIENT_TYPE,
        installation_hash: hash,
        broadcaster_id: channel.id,
        broadcaster_name: channel.name,
        access_token: accessToken,
        timestamp: Math.floor(getClock().now() / 1000),
      },
      // The replay runs after this send and must use the token of its own moment.
      () => pageState.credentials.accessToken,
    );
    if (!result.success) return;
    const answer = typeof result.data === "object" && result.data !== null ? (result.data as Record<string, unknown>) : {};
    if (typeof answer.paypalLink === "string") {
      await setSetting(DONATION_LINK_KEY, answer.paypalLink);
      showDonationLink(answer.paypalLink);
    }
    if ("announcements" in answer) await takeAnnouncements(channel.id, answer.announcements);
  } finally {
    getClock().setTimeout(showLastUpdate, LAST_UPDATE_AFTER_MS);
  }
}
