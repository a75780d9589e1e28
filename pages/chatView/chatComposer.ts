// The composer: sends a chat message as the signed-in user into the dock's channel, or carries
// out a command typed there ("/timeout viewerval 10m"). A sent message is not added locally; it
// shows when Twitch delivers it back like any other. Either way the input empties once it is
// done and keeps the text when it is not, so a mistake can be fixed rather than retyped.

import { errorMessage } from "../shell/errorMessage";
import { sendChatMessage } from "../twitch/helixChat";
import { runChatCommand } from "./chatCommandRunner";
import { parseComposerLine } from "./chatCommands";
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
  async function sendMessage(input: HTMLInputElement, text: string): Promise<void> {
    try {
      const ids = await actingIds(context);
      const answer = await sendChatMessage(ids.clientId, ids.accessToken, ids.channelId, text, ids.userId);
      const dropped = dropReason(answer);
      if (dropped !== null) throw new Error(dropped);
      input.value = "";
    } catch (error) {
      console.error("[ChatDock] Send message failed:", error);
      showDockStatus(`Send failed: ${errorMessage(error)}`);
    }
  }

  return async function submitChatMessage(): Promise<void> {
    const input = document.getElementById("mirvak-chat-message-input") as HTMLInputElement | null;
    const text = input?.value.trim() ?? "";
    if (!input || !text) return;
    const line = parseComposerLine(text);
    if (line.kind === "mistake") {
      showDockStatus(line.text);
      return;
    }
    const button = document.querySelector<HTMLButtonElement>('#mirvak-chat-composer button[type="submit"]');
    if (button) button.disabled = true;
    showDockStatus("");
    try {
      if (line.kind === "message") {
        await sendMessage(input, line.text);
        return;
      }
      const outcome = await runChatCommand(context, line.command);
      if (!outcome) return;
      if (outcome.done) input.value = "";
      showDockStatus(outcome.text);
    } finally {
      if (button) button.disabled = false;
    }
  };
}
