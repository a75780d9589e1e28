// The Held Messages list: what AutoMod holds for review in the dock's channel, each with
// APPROVE and DENY. Holds and their resolutions arrive over EventSub and are kept in the store,
// so a channel's pending holds come back after a channel switch.

import { errorMessage } from "../../shell/errorMessage";
import { listHeldMessages, setHeldMessageStatus, upsertHeldMessage, type HeldMessage } from "../../store/chatHistoryStore";
import type { EventSubEvent } from "../../twitch/eventSubHandlers";
import { approveHeldMessage, denyHeldMessage } from "../../twitch/helixChat";
import { eventText, heldMessageFromEvent } from "./chatEventRows";
import { actingIds, type DockContext } from "./dockContext";

export interface HeldMessagesPart {
  handleAutomodHold(event: EventSubEvent): Promise<void>;
  handleAutomodUpdate(event: EventSubEvent): Promise<void>;
  loadHeldMessages(channelId: string): Promise<void>;
}

const heldList = () => document.getElementById("mirvak-held-queue-list");

function updateHeldVisibility(): void {
  const list = heldList();
  document.getElementById("mirvak-held-queue-wrap")?.classList.toggle("hidden", !list || list.children.length === 0);
}

function heldItemOf(messageId: string): Element | null {
  const list = heldList();
  if (!list) return null;
  return [...list.children].find((item) => (item as HTMLElement).dataset.messageId === messageId) ?? null;
}

function line(className: string, text: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  element.textContent = text;
  return element;
}

export function createHeldMessages(context: DockContext): HeldMessagesPart {
  async function decide(held: HeldMessage, item: HTMLElement, button: HTMLButtonElement, approve: boolean): Promise<void> {
    const [label, status] = approve ? ["Approve", "approved"] : ["Deny", "denied"];
    button.disabled = true;
    try {
      const ids = await actingIds(context);
      const decideOnTwitch = approve ? approveHeldMessage : denyHeldMessage;
      await decideOnTwitch(ids.clientId, ids.accessToken, ids.userId, held.message_id);
    } catch (error) {
      console.error(`[ChatDock] ${label} failed:`, error);
      context.alert(`${label} failed: ${errorMessage(error)}`);
      button.disabled = false;
      return;
    }
    await setHeldMessageStatus(held.broadcaster_id, held.message_id, status).catch((error: unknown) =>
      console.error("[ChatDock] Recording the AutoMod decision failed:", error),
    );
    item.remove();
    updateHeldVisibility();
  }

  function decisionButton(text: string, action: () => unknown): HTMLButtonElement {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = text;
    button.addEventListener("click", () => void action());
    return button;
  }

  function renderHeldItem(held: HeldMessage): void {
    const list = heldList();
    if (!list) return;
    const item = document.createElement("div");
    item.className = "mirvak-held-item";
    item.dataset.messageId = held.message_id;
    const actions = document.createElement("div");
    actions.className = "mirvak-held-item-actions";
    const approve = decisionButton("APPROVE", () => decide(held, item, approve, true));
    const deny = decisionButton("DENY", () => decide(held, item, deny, false));
    deny.className = "secondary";
    actions.append(approve, deny);
    item.append(
      line("mirvak-held-item-text", `${held.chatter_name}: ${held.text}`),
      line("mirvak-held-item-reason", held.automod_category ? `AutoMod: ${held.automod_category}` : "AutoMod hold"),
      actions,
    );
    list.append(item);
  }

  async function handleAutomodHold(event: EventSubEvent): Promise<void> {
    const channel = context.channel();
    if (!channel) return;
    const held = await upsertHeldMessage(channel, heldMessageFromEvent(event));
    // Twitch may deliver a notification twice; one message is one item.
    if (held && !heldItemOf(held.message_id)) {
      renderHeldItem(held);
      context.postToFeed({ type: "automod_hold", row: held });
    }
    updateHeldVisibility();
  }

  async function handleAutomodUpdate(event: EventSubEvent): Promise<void> {
    const channel = context.channel();
    const messageId = eventText(event.message_id);
    if (!channel || !messageId) return;
    const status = eventText(event.status).toLowerCase();
    if (status === "held") return;
    await setHeldMessageStatus(channel, messageId, status);
    heldItemOf(messageId)?.remove();
    updateHeldVisibility();
    context.postToFeed({ type: "automod_resolved", messageId });
  }

  async function loadHeldMessages(channelId: string): Promise<void> {
    heldList()?.replaceChildren();
    for (const held of await listHeldMessages(channelId)) renderHeldItem(held);
    updateHeldVisibility();
  }

  return { handleAutomodHold, handleAutomodUpdate, loadHeldMessages };
}
