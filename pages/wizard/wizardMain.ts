// Entry of the setup wizard page (wizard.html). The page is built hidden and shown once its
// first step can be drawn.

import { revealPage } from "../shell/pageVisibility";
import { openLocalDatabase } from "../store/localDatabase";

// Opened first, so the values the wizard saves reach the settings store the dashboard reads.
await openLocalDatabase();
revealPage();
