// The app's own notices and questions (#app-dialog) as a scenario meets them: read from the
// window and answered with a native click on their buttons, like a user does.

import { waitUntil } from "./webdriver.mjs";

/** Waits for the app's dialog to open and answers its message text. */
export async function waitForAppDialog(session, timeoutMs = 15_000) {
  const { text } = await waitUntil(
    async () => {
      const [message] = await session.findElements("#app-dialog #app-dialog-message");
      return message ? { text: await message.text() } : null;
    },
    { timeoutMs, what: "the app's dialog to open" },
  );
  return text;
}

/** Presses the dialog's confirm button (OK on a notice) or its Cancel, and waits for it to close. */
export async function answerAppDialog(session, accept) {
  await (await session.findElement(accept ? "#app-dialog-confirm" : "#app-dialog-cancel")).click();
  await waitUntil(async () => (await session.findElements("#app-dialog")).length === 0, { timeoutMs: 5_000, what: "the dialog to close" });
}

/**
 * For a scenario about something else: from now on the page answers its own dialogs as soon as
 * they open (questions with yes) and keeps what they said, as {kind: "alert" | "confirm", text}
 * in `window.__e2eDialogs`.
 */
export function recordAppDialogs(session) {
  return session.execute(`
    window.__e2eDialogs = [];
    const answer = () => {
      const dialog = document.getElementById("app-dialog");
      if (!dialog) return;
      const cancel = dialog.querySelector("#app-dialog-cancel");
      const text = dialog.querySelector("#app-dialog-message").textContent;
      window.__e2eDialogs.push({ kind: cancel ? "confirm" : "alert", text });
      dialog.querySelector("#app-dialog-confirm").click();
    };
    new MutationObserver(answer).observe(document.body, { childList: true });
    answer();`);
}
