// What the chat's parts share, in the dock and in the chat window: the channel shown, the
// signed-in user's credentials read fresh for each action, the chat feed and the way failures
// are shown.

import type { TwitchCredentials } from "../twitch/twitchCredentials";
import type { PostToChatFeed } from "./chatFeed";

// A question with fields (a length to choose, a reason to type), asked in the page's own dialog.
export type DockQuestionField =
  | { kind: "choice"; name: string; label: string; options: { value: string; label: string }[]; initial?: string }
  | { kind: "text"; name: string; label: string; maxLength?: number; placeholder?: string; initial?: string };

export interface DockQuestion {
  title: string;
  confirmLabel: string;
  fields: DockQuestionField[];
  // A question whose yes is hard to undo (a ban) keeps the focus on Cancel, so a stray Enter
  // bans no one; others start at their first field.
  focusFirstField?: boolean;
}

export interface DockContext {
  // The channel whose chat the dock shows; empty until the first channel switch.
  channel(): string;
  // Read fresh before every request, so a renewed token is always the one sent.
  loadCredentials(): Promise<TwitchCredentials>;
  postToFeed: PostToChatFeed;
  alert(text: string): void;
  // The answers by field name, or null when the user cancelled.
  ask(text: string, question: DockQuestion): Promise<Record<string, string> | null>;
  // Opens a chatter's user card; absent on a page without one.
  openUserCard?: (user: { userId: string; userName: string }) => unknown;
}

// The ids a request carries: the dock's channel as the channel, the signed-in user as the one
// acting. On the user's own channel they are the same; on a moderated channel Twitch wants the
// moderator's own id beside the channel's.
export interface ActingIds {
  clientId: string;
  accessToken: string;
  channelId: string;
  userId: string;
}

export async function actingIds(context: Pick<DockContext, "loadCredentials" | "channel">): Promise<ActingIds> {
  const credentials = await context.loadCredentials();
  return {
    clientId: credentials.clientId,
    accessToken: credentials.accessToken,
    channelId: context.channel() || credentials.broadcasterId,
    userId: credentials.broadcasterId,
  };
}
