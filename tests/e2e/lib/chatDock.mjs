// The chat dock as the end-to-end scenarios see it. The dock's placement setting is not part
// of this version yet, so scenarios place the dock at the right edge the way that setting will
// (the body class and the dock shown).

export const placeDockRight = (session) =>
  session.execute(`
    document.body.classList.add("chat-dock-right");
    document.getElementById("mirvak-chat-dock").classList.remove("hidden");`);

export const readDockRows = (session) =>
  session.execute(`
    return [...document.querySelectorAll("#mirvak-chat-message-list > *")].map((row) => ({
      messageId: row.dataset.messageId ?? null,
      author: row.querySelector(".mirvak-chat-message-author")?.textContent ?? null,
      text: row.querySelector(".mirvak-chat-message-text")?.textContent ?? row.textContent,
      warned: row.querySelectorAll(".mirvak-chat-message-warned").length,
      buttons: row.querySelectorAll(".mirvak-chat-action-btn").length,
    }));`);

/** Waits until the app's EventSub session has its six subscriptions on the channel. */
export async function waitForChatSubscriptions(twitch) {
  await twitch.waitFor(
    () => twitch.world.eventSubSubscriptions.filter((entry) => entry.status === "enabled").length >= 6 || null,
    { timeoutMs: 20_000, what: "the dock's EventSub subscriptions" },
  );
}
