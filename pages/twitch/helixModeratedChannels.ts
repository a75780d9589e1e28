// The channels the user moderates, for the moderator mode's channel choice. All pages are
// read; a failure part-way keeps what was read so far and says why it stopped, so the mode
// can still offer the channels it has.

import { helixFetch } from "./helixRecovery";
import { helixAddress, helixHeaders } from "./helixTransport";
import type { HelixAnswer, ModeratedChannel } from "./helixTypes";

export interface ModeratedChannelsResult {
  channels: ModeratedChannel[];
  error: string | null;
}

const ERROR_BODY_EXCERPT = 300;

interface ModeratedChannelEntry {
  broadcaster_id?: unknown;
  broadcaster_login?: unknown;
  broadcaster_name?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

// The login is what the service, the heartbeat and the user lookups take; the display name may
// be in any script and differ from the login in more than case, so it is only shown. Only an
// answer without a login falls back to the lower-cased display name.
function toModeratedChannel(entry: ModeratedChannelEntry): ModeratedChannel {
  const displayName = text(entry.broadcaster_name);
  return {
    broadcasterId: text(entry.broadcaster_id),
    broadcasterName: text(entry.broadcaster_login).trim().toLowerCase() || displayName.toLowerCase(),
    displayName,
  };
}

export async function fetchModeratedChannels(clientId: string, accessToken: string, userId: string): Promise<ModeratedChannelsResult> {
  const channels: ModeratedChannel[] = [];
  let cursor = "";
  try {
    do {
      const query: Array<[string, string | number]> = [
        ["user_id", userId],
        ["first", 100],
      ];
      if (cursor) query.push(["after", cursor]);
      const response = await helixFetch()(helixAddress("/moderation/channels", query), {
        method: "GET",
        headers: helixHeaders("Client-ID", clientId, accessToken),
      });
      if (!response.ok) {
        const body = await response.text().catch(() => "");
        const error = `HTTP ${response.status}${body ? `: ${body.slice(0, ERROR_BODY_EXCERPT)}` : ""}`;
        console.warn("[AppModeSync] fetchModeratedChannels request failed:", error);
        return { channels, error };
      }
      const answer = (await response.json()) as HelixAnswer<ModeratedChannelEntry>;
      for (const entry of Array.isArray(answer.data) ? answer.data : []) channels.push(toModeratedChannel(entry));
      cursor = typeof answer.pagination?.cursor === "string" ? answer.pagination.cursor : "";
    } while (cursor);
  } catch (failure) {
    const error = failure instanceof Error ? failure.message : String(failure);
    console.error("[AppModeSync] fetchModeratedChannels failed:", error);
    return { channels, error };
  }
  return { channels, error: null };
}
