// The themes endpoint of the product service: the official colour schemes for everybody, and
// the user's personal schemes under their Twitch identity. These requests are not queued: a
// scheme that cannot be saved now is reported to the user, who is still in the builder.

import { isOkStatus, readJsonObject, serviceEndpoint, serviceFetch } from "./serviceTransport";

const THEMES_PATH = "/themesApi.php";

export type SchemeFields = Record<string, unknown>;

export interface ThemesCatalogAnswer {
  official: unknown;
  personal: unknown;
}

async function answerOrThrow(response: Response, fallback: string): Promise<Record<string, unknown>> {
  const answer = await readJsonObject(response);
  if (!isOkStatus(response.status) || answer.ok !== true) {
    const error = typeof answer.error === "string" && answer.error ? answer.error : fallback;
    throw new Error(error);
  }
  return answer;
}

function schemesOf(answer: Record<string, unknown>): Record<string, unknown> {
  const schemes = answer.schemes;
  return typeof schemes === "object" && schemes !== null && !Array.isArray(schemes) ? (schemes as Record<string, unknown>) : {};
}

// The official list; an empty list when the answer has none.
export async function fetchOfficialSchemes(): Promise<unknown[]> {
  const response = await serviceFetch()(serviceEndpoint(`${THEMES_PATH}?official=1`));
  const answer = await answerOrThrow(response, `Official scheme request failed with HTTP ${response.status}`);
  const official = schemesOf(answer).official;
  return Array.isArray(official) ? official : [];
}

// The three requests that carry the user's token. Resolves to the answer's `schemes`.
export async function themesRequest(accessToken: string, method: "GET" | "POST" | "DELETE", body?: unknown): Promise<ThemesCatalogAnswer> {
  const headers: Record<string, string> = { Authorization: `Bearer ${accessToken}` };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const response = await serviceFetch()(serviceEndpoint(THEMES_PATH), init);
  const schemes = schemesOf(await answerOrThrow(response, `Theme server request failed with HTTP ${response.status}`));
  return { official: schemes.official, personal: schemes.personal };
}

export function fetchSchemeCatalog(accessToken: string): Promise<ThemesCatalogAnswer> {
  return themesRequest(accessToken, "GET");
}

// `id` only when an existing scheme is edited; the answer is the whole catalog after the save.
export function saveScheme(accessToken: string, scheme: SchemeFields): Promise<ThemesCatalogAnswer> {
  return themesRequest(accessToken, "POST", { action: "save", ...scheme });
}

export async function deleteScheme(accessToken: string, id: string): Promise<void> {
  await themesRequest(accessToken, "DELETE", { action: "delete", id });
}
