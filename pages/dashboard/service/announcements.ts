// Notices from the service as banners at the top of the MAIN view, cached per working channel
// so they show at once on the next start. Their text is outside input.

import { escapeHtml } from "../../shell/escapeHtml";
import { errorMessage } from "../../shell/errorMessage";
import { appendDiagnosticLog } from "../../store/diagnosticLog";
import { getSetting, setSetting } from "../../store/settingsStore";
import { isOkStatus, postJsonInit, readJsonObject, serviceEndpoint, serviceFetch } from "../../serviceClient/serviceTransport";
import { pageState } from "../page/pageState";
import { workingChannel } from "../page/workingChannel";

export const ANNOUNCEMENTS_KEY_PREFIX = "mirvak_announcements_";
const SHOWN_ANNOUNCEMENTS = 3;

export const announcementsKey = (channelId: string): string => `${ANNOUNCEMENTS_KEY_PREFIX}${channelId}`;

function textOf(value: unknown): string {
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}

function bannerMarkup(record: unknown): string {
  const entry = typeof record === "object" && record !== null ? (record as Record<string, unknown>) : {};
  const id = escapeHtml(textOf(entry.id));
  const title = escapeHtml(textOf(entry.title) || "NOTICE");
  const text = escapeHtml(textOf(entry.text));
  return (
    `<div class="announcement-banner" data-announcement-id="${id}">` +
    `<div class="announcement-banner-body"><div class="announcement-banner-title">${title}</div>` +
    `<div class="announcement-banner-text">${text}</div></div>` +
    `<button type="button" class="announcement-banner-dismiss" data-dismiss-announcement="${id}" title="Dismiss">×</button>` +
    `</div>`
  );
}

export function renderAnnouncements(list: unknown): void {
  const container = document.getElementById("announcement-banner-list");
  if (!container) return;
  const shown = Array.isArray(list) ? list.slice(0, SHOWN_ANNOUNCEMENTS) : [];
  container.innerHTML = shown.map(bannerMarkup).join("");
  for (const button of container.querySelectorAll<HTMLButtonElement>("[data-dismiss-announcement]")) {
    const banner = button.closest<HTMLElement>(".announcement-banner");
    button.addEventListener("click", () => {
      if (banner) void dismissAnnouncement(button.dataset.dismissAnnouncement ?? "", banner);
    });
  }
}

export async function showCachedAnnouncements(): Promise<void> {
  const { id } = workingChannel(pageState);
  if (!id) return;
  const cached = await getSetting(announcementsKey(id), "");
  if (!cached) return;
  try {
    renderAnnouncements(JSON.parse(cached));
  } catch (error) {
    console.warn("[Announcements] Unable to parse cached announcements:", error);
  }
}

// Called with every heartbeat answer that carries the member. An answer for a channel the page
// has since switched away from is cached for that channel but not shown over the new one.
export async function takeAnnouncements(channelId: string, list: unknown): Promise<void> {
  await setSetting(announcementsKey(channelId), JSON.stringify(list));
  if (workingChannel(pageState).id === channelId) renderAnnouncements(list);
}

async function dropFromCache(channelId: string, announcementId: string): Promise<void> {
  try {
    const cached = await getSetting(announcementsKey(channelId), "");
    if (!cached) return;
    const parsed: unknown = JSON.parse(cached);
    const kept = Array.isArray(parsed)
      ? parsed.filter((record) => textOf((record as Record<string, unknown> | null)?.id) !== announcementId)
      : [];
    await setSetting(announcementsKey(channelId), JSON.stringify(kept));
  } catch (error) {
    console.warn("[Announcements] Unable to update cached announcements after dismiss:", error);
  }
}

export async function dismissAnnouncement(announcementId: string, banner: HTMLElement): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  const channelId = workingChannel(pageState).id;
  if (!clientId || !accessToken || !channelId) return;
  banner.remove();
  let response: Response;
  let answer: Record<string, unknown>;
  try {
    response = await serviceFetch()(
      serviceEndpoint("/dismissDesktopAnnouncement.php"),
      postJsonInit({ access_token: accessToken, broadcaster_id: channelId, announcement_id: announcementId }),
    );
    answer = await readJsonObject(response);
  } catch (error) {
    console.warn("[Announcements] Dismiss request error:", error);
    appendDiagnosticLog("announcements", `Dismiss request error for #${announcementId}: ${errorMessage(error)}`);
    return;
  }
  if (!isOkStatus(response.status) || answer.ok !== true) {
    console.warn("[Announcements] Dismiss request failed:", answer);
    const reason = typeof answer.error === "string" && answer.error ? answer.error : `HTTP ${response.status}`;
    appendDiagnosticLog("announcements", `Dismiss failed for #${announcementId}: ${reason}`);
    return;
  }
  await dropFromCache(channelId, announcementId);
}
