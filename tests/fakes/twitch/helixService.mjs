// The fake Helix API: every request is recorded, checked against the reference, then answered
// by its operation; rejections carry Twitch's error body and every answer Twitch's rate-limit
// headers.

import { sendEmpty, sendJson, startHttpService, statusText } from "./httpSupport.mjs";
import { createHelixEndpoints } from "./helixEndpoints.mjs";
import { HelixRejection, validateHelixRequest } from "./helixValidation.mjs";

/** Twitch has no read of a pending raid; a test may opt in to one shaped like the raid records. */
const RAID_STATUS_READ = {
  key: "GET /raids",
  parameters: { from_broadcaster_id: { required: true, type: "string" } },
  body: null,
  bodyRequired: false,
  scopes: ["channel:manage:raids"],
};

export function helixErrorBody(status, message) {
  return { error: statusText(status), status, message };
}

export function startHelixService({ port, world, access, received, failures, now, eventSub, onChatSent, events, notify }) {
  const endpoints = {
    ...createHelixEndpoints({ world, access, now, onChatSent, events, notify }),
    "POST /eventsub/subscriptions": eventSub.createSubscription,
    "GET /eventsub/subscriptions": eventSub.listSubscriptions,
    "DELETE /eventsub/subscriptions": eventSub.deleteSubscription,
  };
  let remaining = 800;

  async function handle(_request, response, recorded) {
    const rateHeaders = {
      "Ratelimit-Limit": "800",
      "Ratelimit-Remaining": String(Math.max(0, (remaining -= 1))),
      "Ratelimit-Reset": String(Math.floor(now() / 1000) + 60),
    };
    if (!recorded.path.startsWith("/helix/")) {
      return sendJson(response, 404, helixErrorBody(404, ""), rateHeaders);
    }
    const helixPath = recorded.path.slice("/helix".length);
    const route = `${recorded.method} ${helixPath}`;
    try {
      const checked = validateHelixRequest(recorded.method, helixPath, recorded, access, now,
        world.options.serveRaidStatus ? { "GET /raids": RAID_STATUS_READ } : {});
      const endpoint = endpoints[route];
      if (!endpoint) {
        return sendJson(response, 501, helixErrorBody(501, `The fake Twitch does not serve ${route}`), rateHeaders);
      }
      const answer = await endpoint({ query: recorded.query, body: checked.body, token: checked.token, recorded });
      if (answer.status === 204 || answer.body === undefined) return sendEmpty(response, answer.status, rateHeaders);
      return sendJson(response, answer.status, answer.body, rateHeaders);
    } catch (error) {
      if (!(error instanceof HelixRejection)) throw error;
      return sendJson(response, error.status, helixErrorBody(error.status, error.message), rateHeaders);
    }
  }

  return startHttpService({ service: "helix", port, received, failures, now, errorBody: helixErrorBody, handle });
}
