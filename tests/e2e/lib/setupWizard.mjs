// A fresh profile has no Twitch credentials, so the dashboard opens the setup wizard by itself.
// Scenarios that count or walk the app's windows close it first, from the dashboard.

import { invokeAnswer } from "./pageBridge.mjs";
import { waitUntil } from "./webdriver.mjs";

const WIZARD_LABEL = "setup-wizard";

const labels = async (session) => {
  const answer = await invokeAnswer(session, "window.list");
  return (answer.value ?? []).map((window) => window.label);
};

/**
 * Waits for the first-start wizard and closes it with any window it opened (without the fake
 * Twitch its embedded console cannot load, and it shows its own message in the console's
 * place); `session` must be on the dashboard.
 */
export async function closeFirstRunWizard(session) {
  await waitUntil(async () => (await labels(session)).includes(WIZARD_LABEL), { timeoutMs: 15_000, what: "the setup wizard to open" });
  // Give a failing console pane the moment it needs to report, so nothing of it is left behind.
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  for (const label of await labels(session)) {
    if (label !== "main") await invokeAnswer(session, "window.close", { label });
  }
  await waitUntil(async () => (await labels(session)).length === 1, { timeoutMs: 10_000, what: "only the dashboard to be left" });
}
