// A POST to the product service that is abandoned when no answer has come within the limit.

import { getClock } from "../shell/clock";
import { postJsonInit, SERVICE_REQUEST_LIMIT_MS, serviceFetch } from "./serviceTransport";

export async function postWithLimit(address: string, body: unknown, limitMs = SERVICE_REQUEST_LIMIT_MS): Promise<Response> {
  const controller = new AbortController();
  const clock = getClock();
  const timer = clock.setTimeout(() => controller.abort(), limitMs);
  try {
    return await serviceFetch()(address, postJsonInit(body, controller.signal));
  } finally {
    clock.clearTimeout(timer);
  }
}
