// Checks every Helix request against the condensed reference before any handler sees it: the
// route exists, the query carries the required parameters and nothing unknown, values have the
// declared types, the JSON body has the required members with the right types, and the token is
// known, belongs to the Client-Id sent and holds a scope the operation accepts.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const reference = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), "helixReference.json"), "utf8"),
);

export const knownReferenceScopes = reference.knownScopes;

/** Every EventSub subscription type the reference names. */
export const knownSubscriptionTypes =
  reference.operations["POST /eventsub/subscriptions"]?.body?.properties?.type?.enum ?? [];

/**
 * Where Twitch's own reference says more than the condensed description: parameters it requires
 * and scopes it names in prose only. The follower list takes any token (without the scope it
 * answers the total alone), and an EventSub subscription's scopes depend on its type.
 */
const CORRECTIONS = {
  "POST /raids": { required: ["from_broadcaster_id", "to_broadcaster_id"] },
  "GET /moderation/channels": { scopes: ["user:read:moderated_channels"] },
  "GET /channels/followers": { scopes: [] },
  "POST /eventsub/subscriptions": { scopes: [] },
};

export class HelixRejection extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

/** @type {(status: number, message: string) => never} */
const reject = (status, message) => {
  throw new HelixRejection(status, message);
};

export function findOperation(method, helixPath) {
  const key = `${method} ${helixPath}`;
  const operation = reference.operations[key];
  if (!operation) return null;
  const correction = CORRECTIONS[key] ?? {};
  const parameters = structuredClone(operation.parameters);
  for (const name of correction.required ?? []) parameters[name] = { ...parameters[name], required: true };
  return { ...operation, key, parameters, scopes: correction.scopes ?? operation.scopes };
}

export function isKnownPath(helixPath) {
  return Object.keys(reference.operations).some((key) => key.split(" ")[1] === helixPath);
}

function checkQuery(operation, query) {
  for (const name of new Set(query.keys())) {
    const parameter = operation.parameters[name];
    if (!parameter) reject(400, `The parameter "${name}" is not valid for ${operation.key}`);
    const values = query.getAll(name);
    if (parameter.type !== "array" && values.length > 1) {
      reject(400, `The parameter "${name}" may be given only once`);
    }
    for (const value of values) {
      if (name === "first" || parameter.type === "integer") {
        if (!/^-?\d+$/.test(value)) reject(400, `The parameter "${name}" was malformed: the value must be an integer`);
      }
      if (parameter.type === "boolean" && value !== "true" && value !== "false") {
        reject(400, `The parameter "${name}" was malformed: the value must be a boolean`);
      }
      if (parameter.enum && !parameter.enum.includes(value)) {
        reject(400, `The parameter "${name}" was malformed: the value must be one of ${parameter.enum.join(", ")}`);
      }
    }
    if (parameter.type === "array" && values.length > 100) {
      reject(400, `The parameter "${name}" may be given at most 100 times`);
    }
    if (name === "first") {
      const first = Number(values[0]);
      const max = parameter.max ?? 100;
      if (first < 1 || first > max) {
        reject(400, `The parameter "first" was malformed: the value must be greater than or equal to 1 and less than or equal to ${max}`);
      }
    }
  }
  for (const [name, parameter] of Object.entries(operation.parameters)) {
    if (parameter.required && !query.get(name)) reject(400, `Missing required parameter "${name}"`);
  }
}

function typeOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isInteger(value) ? "integer" : "number";
  return typeof value;
}

function checkValue(schema, value, where) {
  const actual = typeOf(value);
  const expected = schema.type;
  if (expected) {
    const fits = actual === expected || (expected === "number" && actual === "integer");
    if (!fits) reject(400, `The member "${where}" must be of type ${expected}, not ${actual}`);
  }
  if (schema.enum && !schema.enum.includes(value)) {
    reject(400, `The member "${where}" must be one of ${schema.enum.join(", ")}`);
  }
  if (actual === "object") {
    for (const name of schema.required ?? []) {
      if (!(name in value)) reject(400, `Missing required parameter "${where ? `${where}.` : ""}${name}"`);
    }
    for (const [name, member] of Object.entries(schema.properties ?? {})) {
      if (name in value) checkValue(member, value[name], where ? `${where}.${name}` : name);
    }
  }
  if (actual === "array" && schema.items) {
    value.forEach((item, index) => checkValue(schema.items, item, `${where}[${index}]`));
  }
}

function checkBody(operation, recorded) {
  if (!operation.body) return;
  if (recorded.rawBody === "") {
    if (operation.bodyRequired) reject(400, "The request body is missing");
    return;
  }
  if (!String(recorded.headers["content-type"] ?? "").includes("application/json")) {
    reject(400, "The Content-Type header must be application/json");
  }
  let body;
  try {
    body = JSON.parse(recorded.rawBody);
  } catch {
    reject(400, "The request body is not valid JSON");
  }
  checkValue(operation.body, body, "");
  return body;
}

/** The token entry behind the request, after Twitch's checks of the two headers. */
function checkAuthorization(operation, recorded, access, now) {
  const authorization = String(recorded.headers.authorization ?? "");
  const match = /^Bearer\s+(\S+)$/i.exec(authorization);
  if (!match) reject(401, "OAuth token is missing");
  const clientId = recorded.headers["client-id"];
  if (!clientId) reject(401, "Client ID is missing");
  const token = access.findToken(match[1]);
  if (!token || (token.expiresAt != null && token.expiresAt <= now())) reject(401, "Invalid OAuth token");
  if (token.clientId !== clientId) reject(401, "Client ID and OAuth token do not match");
  const scopes = operation.scopes ?? [];
  if (scopes.length > 0 && !scopes.some((scope) => token.scopes.includes(scope))) {
    reject(401, `Missing scope: ${scopes.join(" or ")}`);
  }
  return token;
}

/** Runs every check; answers { operation, token, body } or throws a HelixRejection. */
export function validateHelixRequest(method, helixPath, recorded, access, now, extraOperations = {}) {
  const operation = findOperation(method, helixPath) ?? extraOperations[`${method} ${helixPath}`] ?? null;
  if (!operation) reject(404, isKnownPath(helixPath) ? `${method} is not supported on ${helixPath}` : "");
  const token = checkAuthorization(operation, recorded, access, now);
  checkQuery(operation, recorded.query);
  const body = checkBody(operation, recorded);
  return { operation, token, body: body ?? null };
}
