// What the roster's refresh and member actions hand to the page's other features. A feature the
// page does not have leaves its member out.

import type { ChatSettingsRecord } from "../page/pageState";

type StreamRecord = Record<string, unknown>;

export interface RosterHandOver {
  // What each dashboard refresh passes on: the chat settings, the live stream (or, offline,
  // the cached one) and the text-to-speech context.
  applyChatSettings?: (settings: ChatSettingsRecord) => unknown;
  cacheStreamInfo?: (stream: StreamRecord) => unknown;
  showStreamPreview?: (stream: StreamRecord | null, live: boolean) => unknown;
  showCachedStreamInfo?: () => unknown;
  setTtsContext?: (accessToken: string, channelId: string) => unknown;
  checkActiveRaid?: () => unknown;
  // A one-line notice in the chat dock after a member action.
  postDockNotice?: (text: string) => void;
  // A click on a member's name.
  openUserCard?: (member: { userId: string; userName: string }) => unknown;
}
