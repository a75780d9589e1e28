// Reads a paged Helix list one page after another, 100 entries a page, following
// `pagination.cursor`. The page limit keeps a channel with a huge audience from tying up the
// page: at most 50 pages, so at most 5000 entries.

import { httpErrorFrom } from "./helixErrors";
import { helixFetch } from "./helixRecovery";
import { helixHeaders } from "./helixTransport";
import type { HelixAnswer } from "./helixTypes";

export const PAGE_SIZE = 100;
export const DEFAULT_PAGE_LIMIT = 50;

export async function fetchAllPages<T>(
  address: string,
  clientId: string,
  accessToken: string,
  pageLimit = DEFAULT_PAGE_LIMIT,
): Promise<T[]> {
  const results: T[] = [];
  let cursor = "";
  let pages = 0;
  do {
    const url = new URL(address);
    url.searchParams.set("first", String(PAGE_SIZE));
    if (cursor) url.searchParams.set("after", cursor);
    else url.searchParams.delete("after");

    const response = await helixFetch()(url.toString(), {
      method: "GET",
      headers: helixHeaders("Client-ID", clientId, accessToken),
    });
    if (!response.ok) throw await httpErrorFrom(response);
    const answer = (await response.json()) as HelixAnswer<T>;
    if (Array.isArray(answer.data)) results.push(...answer.data);
    cursor = typeof answer.pagination?.cursor === "string" ? answer.pagination.cursor : "";
    pages += 1;
  } while (cursor && pages < pageLimit);
  return results;
}
