// AutoMod holds and their resolutions as they arrive over EventSub: kept in the store, so a
// channel's pending holds come back after a channel switch, shown in the Held Messages list and
// passed on to the chat window.

import { setHeldMessageStatus, upsertHeldMessage } from "../../store/chatHistoryStore";
import type { EventSubEvent } from "../../twitch/eventSubHandlers";
import type { DockContext } from "../../chatView/dockContext";
import { createHeldList } from "../../chatView/heldList";
import { eventText, heldMessageFromEvent } from "../../twitch/chatEvents";

export interface HeldMessagesPart {
  handleAutomodHold(event: EventSubEvent): Promise<void>;
  handleAutomodUpdate(event: EventSubEvent): Promise<void>;
  loadHeldMessages(channelId: string): Promise<void>;
}

export function createHeldMessages(context: DockContext): HeldMessagesPart {
  const list = createHeldList(context);

  async function handleAutomodHold(event: EventSubEvent): Promise<void> {
    const channel = context.channel();
    if (!channel) return;
    const held = await upsertHeldMessage(channel, heldMessageFromEvent(event));
    // Twitch may deliver a notification twice; one message is one item.
    if (held && !list.heldItemOf(held.message_id)) {
      list.renderHeldItem(held);
      context.postToFeed({ type: "automod_hold", row: held });
    }
    list.updateHeldVisibility();
  }

  async function handleAutomodUpdate(event: EventSubEvent): Promise<void> {
    const channel = context.channel();
    const messageId = eventText(event.message_id);
    if (!channel || !messageId) return;
    const status = eventText(event.status).toLowerCase();
    if (status === "held") return;
    await setHeldMessageStatus(channel, messageId, status);
    list.removeHeldItem(messageId);
    list.updateHeldVisibility();
    context.postToFeed({ type: "automod_resolved", messageId });
  }

  return { handleAutomodHold, handleAutomodUpdate, loadHeldMessages: list.loadHeldMessages };
}
