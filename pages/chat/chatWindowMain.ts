// Entry of the chat window page (chatWindow.html).

import { startChatWindow } from "./startChatWindow";

await startChatWindow();
