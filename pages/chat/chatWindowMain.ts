// Entry of the chat window page (chatWindow.html). The page is built hidden and shown once
// its start-up is done; the chat feed is joined here as the chat window grows.

import { revealPage } from "../shell/pageVisibility";
import { openLocalDatabase } from "../store/localDatabase";

// The history and held messages come from the database the dashboard writes; opening never
// fails (without it the page works on local storage).
await openLocalDatabase();
revealPage();
