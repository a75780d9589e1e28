// The addresses and keys fixed when the application was built. The host hands them to every
// page with the bridge; a page has no other source for them.

import { currentHost, NO_HOST_MESSAGE, type BuildValues } from "./bridge";
import { HostError } from "./hostError";

export type { BuildValues };

export function getBuildValues(): BuildValues {
  const host = currentHost();
  if (!host) throw new HostError(NO_HOST_MESSAGE);
  return host.build;
}
