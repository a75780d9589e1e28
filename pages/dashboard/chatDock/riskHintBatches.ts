// The risk hints of one published batch, for the chat pipeline: worked out for the whole batch
// at once (each chatter's look-ups once, the history's counts in two queries, one write).

import type { ComputeRiskHints } from "../../chatView/chatPipeline";
import type { TwitchCredentials } from "../../twitch/twitchCredentials";
import { computeRiskHints } from "./computeRiskHint";

export function computeRiskHintsWith(credentials: () => TwitchCredentials | Promise<TwitchCredentials>): ComputeRiskHints {
  return async (rows, deliver) => {
    if (rows.length === 0) return;
    const { clientId, accessToken } = await credentials();
    await computeRiskHints({ clientId, accessToken }, rows, deliver);
  };
}
