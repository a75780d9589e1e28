// Condenses the OpenAPI description of Helix into the few facts the fake Helix server checks
// requests against: per path and method the query parameters (type, whether required, page-size
// bounds), the JSON body schema with every $ref resolved, the scopes and the answer statuses.
// The full description is a megabyte of prose; the fake only needs this, and keeping the
// condensed copy beside the fake means the tests do not reach outside the repository.
//
//   node tests/fakes/twitch/extractHelixReference.mjs /path/to/twitch-helix-openapi.json
//
// writes helixReference.json next to this file.

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const source = process.argv[2];
if (!source) {
  console.error("usage: extractHelixReference.mjs <twitch-helix-openapi.json>");
  process.exit(2);
}

const description = JSON.parse(readFileSync(source, "utf8"));
const schemas = description.components?.schemas ?? {};

/** A schema with references resolved and prose dropped: type, required, properties, items, enum. */
function condenseSchema(schema, depth = 0) {
  if (!schema || depth > 12) return {};
  if (schema.$ref) return condenseSchema(schemas[schema.$ref.split("/").pop()], depth + 1);
  const out = {};
  if (schema.type) out.type = schema.type;
  if (schema.enum) out.enum = schema.enum;
  if (schema.required) out.required = schema.required;
  if (schema.properties) {
    out.properties = {};
    for (const [name, member] of Object.entries(schema.properties)) {
      out.properties[name] = condenseSchema(member, depth + 1);
    }
  }
  if (schema.items) out.items = condenseSchema(schema.items, depth + 1);
  return out;
}

/** "The minimum page size is 1 item per page and the maximum is 1,000. The default is 100." */
function pageBounds(text) {
  const plain = String(text ?? "").replace(/\\/g, "");
  const maximum = /maximum (?:page size )?is ([\d,]+)/i.exec(plain);
  const fallback = /default is ([\d,]+)/i.exec(plain);
  return {
    max: maximum ? Number(maximum[1].replace(/,/g, "")) : undefined,
    default: fallback ? Number(fallback[1].replace(/,/g, "")) : undefined,
  };
}

const operations = {};
for (const [path, methods] of Object.entries(description.paths)) {
  for (const [method, operation] of Object.entries(methods)) {
    const parameters = {};
    for (const parameter of operation.parameters ?? []) {
      if (parameter.in !== "query") continue;
      const condensed = {
        required: Boolean(parameter.required),
        type: parameter.schema?.type ?? "string",
      };
      if (parameter.schema?.enum) condensed.enum = parameter.schema.enum;
      if (parameter.name === "first") Object.assign(condensed, pageBounds(parameter.description));
      parameters[parameter.name] = condensed;
    }
    const body = operation.requestBody?.content?.["application/json"]?.schema;
    operations[`${method.toUpperCase()} ${path}`] = {
      operationId: operation.operationId,
      parameters,
      body: body ? condenseSchema(body) : null,
      bodyRequired: Boolean(operation.requestBody?.required ?? body),
      // Absent means the description names no scopes; an empty list means none are needed.
      scopes: operation.security ? [...new Set(operation.security.flatMap((entry) => entry.twitch_auth ?? []))] : null,
      statuses: Object.keys(operation.responses ?? {}).map(Number),
    };
  }
}

const knownScopes = Object.keys(
  description.components?.securitySchemes?.twitch_auth?.flows?.implicit?.scopes ?? {},
);

const target = join(dirname(fileURLToPath(import.meta.url)), "helixReference.json");
writeFileSync(target, `${JSON.stringify({ source: description.info?.title ?? "", knownScopes, operations }, null, 1)}\n`);
console.log(`wrote ${Object.keys(operations).length} operations to ${target}`);
