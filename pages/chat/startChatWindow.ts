// The chat window page's start-up: the chat dock in a window of its own. It shows the stored
// history and held messages of the dashboard's working channel, then follows the dashboard over
// the chat feed, switches included. The page is built hidden and shown once its start-up is done.

import { applySelectedScheme } from "../appearance/applyScheme";
import { startGuardedStep } from "../shell/guardedStep";
import { revealPage } from "../shell/pageVisibility";
import { openLocalDatabase } from "../store/localDatabase";
import { readTwitchCredentials } from "../twitch/twitchCredentials";
import { createChatWindowView, type ChatWindowView } from "./chatWindowView";
import { openChatFeedReceiver } from "./listenChatFeed";

// The dashboard answers at once, from its own event loop; this only covers a dashboard that is
// gone or busy, so the window does not stay blank.
const CHANNEL_ANSWER_WAIT_MS = 1500;

function bind(id: string, type: string, action: () => unknown): void {
  document.getElementById(id)?.addEventListener(type, (event) => {
    // The composer is a form: it must not reload the page.
    event.preventDefault();
    startGuardedStep(`[ChatDock] ${id} ${type}`, action);
  });
}

// Resolves once the page is shown; `stop` lets go of the chat feed (the page itself never
// needs to: it ends with its window).
export async function startChatWindow(view: ChatWindowView = createChatWindowView()): Promise<{ stop(): void }> {
  const feed = openChatFeedReceiver();
  const listeners = new AbortController();
  window.addEventListener("pagehide", () => feed.post({ type: "popout_closed" }), { signal: listeners.signal });
  try {
    await openLocalDatabase();
    // Only the broadcaster's id and name are needed here; a credential store that does not
    // answer still leaves them, and each action reads the secrets again when it is taken.
    const { credentials, storeFailure } = await readTwitchCredentials();
    if (storeFailure) console.error("[Auth] The stored credentials could not be read:", storeFailure);
    // The dashboard's colours; a choice made there reaches this window when it is opened again.
    await applySelectedScheme(credentials.broadcasterId);
    bind("mirvak-chat-composer", "submit", () => view.submitChatMessage());
    bind("btn-clear-chat-preview", "click", () => view.clearChatPreview());
    // The dashboard's working channel, which is another than the user's own in moderator
    // mode; its own channel when the dashboard does not answer.
    const working = await feed.askForChannel(CHANNEL_ANSWER_WAIT_MS);
    const channelId = working?.channelId ?? credentials.broadcasterId;
    view.setChatChannelLabel(working ? working.channelName : credentials.broadcasterName);
    if (channelId) {
      await view.showChannelChat(channelId);
      await view.loadHeldMessages(channelId);
    }
  } catch (error) {
    console.error("[ChatDock] Chat window start-up stopped early:", error);
  } finally {
    // Whatever start-up managed, the window follows the dashboard from here on.
    feed.listenChatFeed(view);
    revealPage();
  }
  return {
    stop() {
      listeners.abort();
      feed.close();
    },
  };
}
