// Hands the local store's operations to the dashboard frame: the database opening that is
// the first start-up step, and the diagnostic log the frame's status handler writes to.

import { appendDiagnosticLog } from "../store/diagnosticLog";
import { openLocalDatabase } from "../store/localDatabase";
import { installLaterParts } from "./laterParts";

export function installStoreParts(): void {
  installLaterParts({
    openLocalDatabase: async () => {
      await openLocalDatabase();
    },
    appendDiagnosticLog,
  });
}
