// The chat dock as the end-to-end scenarios see it. A connected profile started with these
// settings shows the dock at the right edge, from the stored display settings record.

export const DOCK_RIGHT_SETTINGS = { local_display_settings: JSON.stringify({ chatDockMode: "right" }) };

/** Where the dock is shown: "left", "right" or null while it is hidden. */
export const dockPlacement = (session) =>
  session.execute(`
    const dock = document.getElementById("mirvak-chat-dock");
    if (!dock || dock.classList.contains("hidden") || getComputedStyle(dock).display === "none") return null;
    const box = dock.getBoundingClientRect();
    if (Math.abs(box.right - document.documentElement.clientWidth) <= 1) return "right";
    if (Math.abs(box.left) <= 1) return "left";
    return "elsewhere";`);

export const readDockRows = (session) =>
  session.execute(`
    return [...document.querySelectorAll("#mirvak-chat-message-list > *")].map((row) => ({
      messageId: row.dataset.messageId ?? null,
      author: row.querySelector(".mirvak-chat-message-author")?.textContent ?? null,
      text: row.querySelector(".mirvak-chat-message-text")?.textContent ?? row.textContent,
      warned: row.querySelectorAll(".mirvak-chat-message-warned").length,
      buttons: row.querySelectorAll(".mirvak-chat-action-btn").length,
    }));`);

/** Waits until the app's EventSub session has its eleven subscriptions on the channel. */
export async function waitForChatSubscriptions(twitch) {
  await twitch.waitFor(
    () => twitch.world.eventSubSubscriptions.filter((entry) => entry.status === "enabled").length >= 11 || null,
    { timeoutMs: 20_000, what: "the dock's EventSub subscriptions" },
  );
}
