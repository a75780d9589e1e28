// Viewer-mode bookmarks: up to 10 channels of the user's own, kept in step with the product
// service, shown from the local cache first and then with their live status from Twitch.

import { fetchRaidTargetStreams } from "../../twitch/helixApi";
import { getClock } from "../../shell/clock";
import { loadViewerChannelCache, saveViewerChannelCache } from "../../store/viewerChannelCache";
import { pageState, type ViewerChannel } from "../page/pageState";
import { dismissViewerResponse, drawViewerChannels, onRemoveClick, showViewerResponse } from "./viewerChannelList";
import { isQueued } from "../../serviceClient/syncCall";
import { addViewerChannelOnService, channelsOf, listViewerChannelsOnService, removeViewerChannelOnService } from "./viewerChannelsSync";

type Task = () => Promise<void>;

export interface ViewerChannelsFeature {
  loadViewerChannels: Task;
  refreshViewerChannels: Task;
  submitViewerChannelForm: Task;
  removeViewerChannel: (login: string) => Promise<void>;
  dismissViewerResponse: () => void;
}

export const MAX_BOOKMARKS = 10;
const LOGIN_PATTERN = /^[a-z0-9_]{4,25}$/;

function textOf(value: unknown): string {
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}

// A bookmark as the service lists it: no live data until the next live check.
export function bookmarkFromService(record: unknown): ViewerChannel {
  const entry = typeof record === "object" && record !== null ? (record as Record<string, unknown>) : {};
  const login = textOf(entry.channel_login);
  return {
    channelId: textOf(entry.channel_id),
    channelLogin: login,
    displayName: login,
    profileImageUrl: "",
    title: "",
    gameName: "",
    isLive: false,
    viewerCount: 0,
    startedAt: "",
    addedAt: textOf(entry.added_at),
    lastCheckedAt: "",
  };
}

// The login name the form's text stands for: trimmed, without one leading "@", lower case.
export function loginFromField(text: string): string {
  return text.trim().replace(/^@/, "").toLowerCase();
}

async function saveBookmarks(): Promise<void> {
  const owner = pageState.credentials.broadcasterId;
  if (!owner) return;
  try {
    await saveViewerChannelCache(owner, pageState.viewerChannels);
  } catch (error) {
    console.warn("[ViewerMode] Unable to cache bookmarks:", error);
  }
}

function takeServiceList(channels: unknown[]): void {
  pageState.viewerChannels = channels.map(bookmarkFromService);
}

export async function refreshViewerChannels(): Promise<void> {
  const { clientId, accessToken } = pageState.credentials;
  if (pageState.viewerChannels.length === 0 || !clientId || !accessToken) return;
  const ids = pageState.viewerChannels.map((channel) => channel.channelId).filter((id) => id !== "");
  if (ids.length === 0) return;
  try {
    const streams = await fetchRaidTargetStreams(clientId, accessToken, ids);
    const checkedAt = new Date(getClock().now()).toISOString();
    // Applied to the list of this moment: an add or remove answered meanwhile is kept.
    pageState.viewerChannels = pageState.viewerChannels.map((channel) => {
      const stream = streams.get(channel.channelId);
      if (!stream) return { ...channel, isLive: false, viewerCount: 0, lastCheckedAt: checkedAt };
      return {
        ...channel,
        displayName: textOf(stream.user_name) || channel.displayName,
        title: textOf(stream.title),
        gameName: textOf(stream.game_name),
        isLive: true,
        viewerCount: typeof stream.viewer_count === "number" ? stream.viewer_count : 0,
        startedAt: textOf(stream.started_at),
        lastCheckedAt: checkedAt,
      };
    });
    await saveBookmarks();
  } catch (error) {
    console.log("[ViewerMode] Unable to refresh channel live status:", error);
  }
  drawViewerChannels(pageState.viewerChannels);
}

export async function loadViewerChannels(): Promise<void> {
  const owner = pageState.credentials.broadcasterId;
  if (!owner) {
    pageState.viewerChannels = [];
    drawViewerChannels([]);
    return;
  }
  try {
    pageState.viewerChannels = await loadViewerChannelCache(owner);
  } catch (error) {
    console.log("[ViewerMode] Unable to load cached bookmarks:", error);
    pageState.viewerChannels = [];
  }
  drawViewerChannels(pageState.viewerChannels);
  const result = await listViewerChannelsOnService(pageState.credentials);
  if (!result.success) return;
  takeServiceList(channelsOf(result));
  await saveBookmarks();
  drawViewerChannels(pageState.viewerChannels);
  await refreshViewerChannels();
}

export async function submitViewerChannelForm(): Promise<void> {
  const field = document.getElementById("input-viewer-channel") as HTMLInputElement | null;
  const login = loginFromField(field?.value ?? "");
  if (!LOGIN_PATTERN.test(login)) return showViewerResponse("Enter a valid Twitch channel name.");
  if (pageState.viewerChannels.some((channel) => channel.channelLogin === login)) {
    return showViewerResponse("That channel is already bookmarked.");
  }
  if (pageState.viewerChannels.length >= MAX_BOOKMARKS) {
    return showViewerResponse("You can save up to 10 channels. Remove one before adding another.");
  }
  const shownName = login.toUpperCase();
  showViewerResponse(`Adding ${shownName}...`);
  const result = await addViewerChannelOnService(pageState.credentials, login);
  if (!result.success) {
    showViewerResponse(
      isQueued(result)
        ? "Currently offline — this will be added once reconnected."
        : "Unable to add that channel. Check the name and try again.",
    );
    return;
  }
  takeServiceList(channelsOf(result));
  await refreshViewerChannels();
  await saveBookmarks();
  if (field) field.value = "";
  drawViewerChannels(pageState.viewerChannels);
  showViewerResponse(`${shownName} was bookmarked.`);
}

export async function removeViewerChannel(login: string): Promise<void> {
  if (!login) return;
  const result = await removeViewerChannelOnService(pageState.credentials, login);
  const queued = isQueued(result);
  if (!result.success && !queued) {
    showViewerResponse("Unable to remove that bookmark. Please try again.");
    return;
  }
  if (queued) {
    pageState.viewerChannels = pageState.viewerChannels.filter((channel) => channel.channelLogin !== login);
  } else {
    takeServiceList(channelsOf(result));
  }
  await saveBookmarks();
  drawViewerChannels(pageState.viewerChannels);
  showViewerResponse(queued ? "Currently offline — this will be removed once reconnected." : "Bookmark removed.");
}

// Call once the page's markup is there.
export function createViewerChannels(): ViewerChannelsFeature {
  onRemoveClick(removeViewerChannel);
  return { loadViewerChannels, refreshViewerChannels, submitViewerChannelForm, removeViewerChannel, dismissViewerResponse };
}
