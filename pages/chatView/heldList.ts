// The Held Messages list: what AutoMod holds for review, each with APPROVE and DENY. The dock
// and the chat window show it alike; the dock fills it from EventSub, the chat window from the
// chat feed, and both from the store.

import { errorMessage } from "../shell/errorMessage";
import { listHeldMessages, setHeldMessageStatus, type HeldMessage } from "../store/chatHistoryStore";
import { approveHeldMessage, denyHeldMessage } from "../twitch/helixChat";
import { actingIds, type DockContext } from "./dockContext";

export interface HeldList {
  renderHeldItem(held: HeldMessage): void;
  // The item of that message, or null when the list does not show it.
  heldItemOf(messageId: string): Element | null;
  removeHeldItem(messageId: string): void;
  updateHeldVisibility(): void;
  loadHeldMessages(channelId: string): Promise<void>;
}

const heldListElement = () => document.getElementById("mirvak-held-queue-list");

function updateHeldVisibility(): void {
  const list = heldListElement();
  document.getElementById("mirvak-held-queue-wrap")?.classList.toggle("hidden", !list || list.children.length === 0);
}

function heldItemOf(messageId: string): Element | null {
  const list = heldListElement();
  if (!list) return null;
  return [...list.children].find((item) => (item as HTMLElement).dataset.messageId === messageId) ?? null;
}

function line(className: string, text: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  element.textContent = text;
  return element;
}

export function createHeldList(context: Pick<DockContext, "loadCredentials" | "alert" | "channel" | "openUserCard">): HeldList {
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
    const list = heldListElement();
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
    const openUserCard = context.openUserCard;
    if (openUserCard && held.chatter_id) {
      const card = decisionButton("USER CARD", () => openUserCard({ userId: held.chatter_id ?? "", userName: held.chatter_name ?? "" }));
      card.className = "secondary";
      card.setAttribute("aria-label", `Open the user card of ${held.chatter_name}`);
      actions.append(card);
    }
    item.append(
      line("mirvak-held-item-text", `${held.chatter_name}: ${held.text}`),
      line("mirvak-held-item-reason", held.automod_category ? `AutoMod: ${held.automod_category}` : "AutoMod hold"),
      actions,
    );
    list.append(item);
  }

  async function loadHeldMessages(channelId: string): Promise<void> {
    heldListElement()?.replaceChildren();
    for (const held of await listHeldMessages(channelId)) renderHeldItem(held);
    updateHeldVisibility();
  }

  return {
    renderHeldItem,
    heldItemOf,
    removeHeldItem: (messageId) => heldItemOf(messageId)?.remove(),
    updateHeldVisibility,
    loadHeldMessages,
  };
}
