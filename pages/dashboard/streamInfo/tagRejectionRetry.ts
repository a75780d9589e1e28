// Twitch refuses a whole channel update when some of its tags fail its moderation check, and
// names them at the end of its message ("… failed a moderation check: [tagA, tagB]"). Rather
// than lose the title and everything else, the update is sent once more without those tags.

import { updateChannelInformation } from "../../twitch/helixApi";
import { errorMessage } from "../../shell/errorMessage";
import { tagsFieldElement } from "./streamTags";

export type ChannelChange = Record<string, unknown> & { tags?: string[] };

const MODERATION_CHECK = "failed a moderation check";
const TRAILING_LIST = /\[([^\]]*)\]\s*$/;

// The tags a refusal names, as Twitch wrote them; empty when the refusal is about anything else.
export function rejectedTagsFrom(message: string): string[] {
  if (!message.toLowerCase().includes(MODERATION_CHECK)) return [];
  const list = TRAILING_LIST.exec(message)?.[1];
  if (list === undefined) return [];
  return list
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

// Answers the tags that were dropped (none when the first attempt went through).
export async function sendWithTagRejectionRetry(
  clientId: string,
  accessToken: string,
  channelId: string,
  change: ChannelChange,
): Promise<string[]> {
  try {
    await updateChannelInformation(clientId, accessToken, channelId, change);
    return [];
  } catch (firstError) {
    const rejected = rejectedTagsFrom(errorMessage(firstError));
    const sentTags = change.tags ?? [];
    if (rejected.length === 0 || sentTags.length === 0) throw firstError;

    const refused = new Set(rejected.map((tag) => tag.toLowerCase()));
    const remaining = sentTags.filter((tag) => !refused.has(tag.toLowerCase()));
    // A refusal naming none of our tags cannot be fixed by dropping them.
    if (remaining.length === sentTags.length) throw firstError;

    await updateChannelInformation(clientId, accessToken, channelId, { ...change, tags: remaining });
    const field = tagsFieldElement();
    if (field) field.value = remaining.join(", ");
    return rejected;
  }
}
