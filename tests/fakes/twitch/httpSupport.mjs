// What the identity and Helix fakes share: reading bodies, recording requests, the one-shot
// failures tests ask for, CORS (the app's pages call Twitch from their own origin, and Twitch
// answers cross-origin requests, so the fakes must too) and listening on loopback.

import { createServer } from "node:http";
import { setTimeout as realSetTimeout } from "node:timers";

const STATUS_TEXT = {
  400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 409: "Conflict",
  410: "Gone", 422: "Unprocessable Entity", 425: "Too Early", 429: "Too Many Requests",
  500: "Internal Server Error", 501: "Not Implemented", 502: "Bad Gateway", 503: "Service Unavailable",
};

export function statusText(status) {
  return STATUS_TEXT[status] ?? "Error";
}

/** Real timers, so a test that fakes the page's clock does not freeze the servers. */
export function delay(ms) {
  return new Promise((resolve) => realSetTimeout(resolve, ms));
}

async function readRawBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks).toString("utf8");
}

/** The body as the test wants to see it: JSON parsed, a form as a record, anything else as text. */
function interpretBody(raw, contentType) {
  if (raw === "") return null;
  if (contentType.includes("application/json")) {
    try {
      return JSON.parse(raw);
    } catch {
      return raw;
    }
  }
  if (contentType.includes("application/x-www-form-urlencoded")) {
    return Object.fromEntries(new URLSearchParams(raw));
  }
  return raw;
}

export function sendJson(response, status, value, headers = {}) {
  const text = JSON.stringify(value);
  response.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    ...headers,
  });
  response.end(text);
}

export function sendEmpty(response, status, headers = {}) {
  response.writeHead(status, headers);
  response.end();
}

const CORS_HEADERS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Expose-Headers": "Ratelimit-Limit, Ratelimit-Remaining, Ratelimit-Reset",
};

/**
 * One shared list of one-shot failures. A failure matches on path (without query) and, when
 * given, method; it is consumed by the first request it matches.
 */
export function createFailureQueue() {
  const pending = [];
  return {
    add(failure) {
      if (!failure || typeof failure.path !== "string") throw new Error("failNext needs a path");
      pending.push(failure);
    },
    take(method, path) {
      const index = pending.findIndex(
        (failure) => failure.path === path && (!failure.method || failure.method.toUpperCase() === method),
      );
      return index < 0 ? null : pending.splice(index, 1)[0];
    },
    clear() {
      pending.length = 0;
    },
  };
}

/**
 * Answers a consumed failure: waits its delay, then either sends the failure (returns true) or,
 * when it only asked for slowness, lets the normal handler answer (returns false).
 */
export async function applyFailure(failure, response, { errorBody, now }) {
  if (failure.delayMs) await delay(failure.delayMs);
  if (!failure.status) return false;
  const headers = {};
  if (failure.status === 429) {
    const retryAfter = failure.retryAfter ?? 1;
    headers["Ratelimit-Limit"] = "800";
    headers["Ratelimit-Remaining"] = "0";
    headers["Ratelimit-Reset"] = String(Math.floor(now() / 1000) + retryAfter);
  }
  if (failure.body !== undefined) {
    response.writeHead(failure.status, { "Content-Type": "text/plain", ...headers });
    response.end(failure.body);
  } else {
    sendJson(response, failure.status, errorBody(failure.status, failure.message ?? ""), headers);
  }
  return true;
}

/**
 * Starts one loopback HTTP server. `handle(request, response, recorded)` answers; every request
 * but a CORS preflight is recorded in `received` first, with the body already read.
 */
export async function startHttpService({ service, port, received, failures, errorBody, now, handle }) {
  const server = createServer(async (request, response) => {
    for (const [name, value] of Object.entries(CORS_HEADERS)) response.setHeader(name, value);
    if (request.method === "OPTIONS") {
      sendEmpty(response, 204, {
        "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE",
        "Access-Control-Allow-Headers": request.headers["access-control-request-headers"] ?? "Authorization, Client-Id, Content-Type",
        "Access-Control-Max-Age": "600",
      });
      return;
    }
    try {
      const url = new URL(request.url ?? "/", "http://127.0.0.1");
      const rawBody = await readRawBody(request);
      const recorded = {
        service,
        method: request.method ?? "GET",
        path: url.pathname,
        query: url.searchParams,
        headers: { ...request.headers },
        body: interpretBody(rawBody, String(request.headers["content-type"] ?? "")),
        rawBody,
        at: now(),
      };
      received.push(recorded);
      const failure = failures.take(recorded.method, recorded.path);
      if (failure && (await applyFailure(failure, response, { errorBody, now }))) return;
      await handle(request, response, recorded);
    } catch (error) {
      // A fault in the fake must show in the test that hit it, not hang it.
      if (!response.headersSent) {
        sendJson(response, 500, errorBody(500, `fake Twitch fault: ${error?.stack ?? error}`));
      } else {
        response.destroy();
      }
    }
  });
  server.keepAliveTimeout = 1000;
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port ?? 0, "127.0.0.1", () => resolve(undefined));
  });
  return { server, port: /** @type {import("node:net").AddressInfo} */ (server.address()).port };
}

export function closeServer(server) {
  server.closeAllConnections?.();
  return /** @type {Promise<void>} */ (new Promise((resolve) => server.close(() => resolve())));
}
