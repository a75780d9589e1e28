// Hands the EventSub session's status to the dashboard frame, whose handler drives the
// header's chat indicator and the diagnostic log.

import { onEventSubStatus } from "../twitch/eventSubHandlers";
import { installLaterParts } from "./laterParts";

export function installEventSubParts(): void {
  installLaterParts({ onEventSubStatus });
}
