// The composer: sends a chat message as the signed-in user into the dock's channel. The message
// is not added locally; it shows when Twitch delivers it back like any other.

import { errorMessage } from "../shell/errorMessage";
import { sendChatMessage } from "../twitch/helixChat";
import { actingIds, type DockContext } from "./dockContext";
import { showDockStatus } from "./dockStatus";

// Twitch answers 200 also for a message it did not deliver (AutoMod, slow mode, a ban), with
// `is_sent: false` and its reason; that is a failed send, not a sent one.
function dropReason(answer: unknown): string | null {
  const data = (answer as { data?: unknown } | null)?.data;
  const first = Array.isArray(data) ? (data[0] as Record<string, unknown> | undefined) : undefined;
  if (!first || first.is_sent !== false) return null;
  const reason = first.drop_reason as { message?: unknown } | null | undefined;
  return typeof reason?.message === "string" && reason.message ? reason.message : "Twitch did not deliver the message.";
}

export function createChatComposer(context: DockContext): () => Promise<void> {
  return async function submitChatMessage(): Promise<void> {
    const input = document.getElementById("mirvak-chat-message-input") as HTMLInputElement | null;
    const text = input?.value.trim() ?? "";
    if (!input || !text) return;
    const button = document.querySelector<HTMLButtonElement>('#mirvak-chat-composer button[type="submit"]');
    if (button) button.disabled = true;
    showDockStatus("");
    try {
      const ids = await actingIds(context);
      const answer = await sendChatMessage(ids.clientId, ids.accessToken, ids.channelId, text, ids.userId);
      const dropped = dropReason(answer);
      if (dropped !== null) throw new Error(dropped);
      input.value = "";
    } catch (error) {
      console.error("[ChatDock] Send message failed:", error);
      showDockStatus(`Send failed: ${errorMessage(error)}`);
    } finally {
      if (button) button.disabled = false;
    }
  };
}
