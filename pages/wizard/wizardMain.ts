// Entry of the setup wizard page (wizard.html). The page is built hidden and shown once its
// first step can be drawn.

import { applySelectedScheme } from "../appearance/applyScheme";
import { runGuardedStep } from "../shell/guardedStep";
import { getSetting } from "../store/settingsStore";
import { startWizard } from "./wizardPage";

if (document.body.classList.contains("wizard-body")) {
  // The dashboard's colours, before the page is shown; the settings mirror has them even
  // before the database is open.
  await runGuardedStep("[Wizard] Applying the colour scheme", async () =>
    applySelectedScheme(await getSetting("twitch_broadcaster_id", "")),
  );
  await startWizard();
}
