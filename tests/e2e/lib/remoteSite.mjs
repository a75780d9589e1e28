// A web site on a loopback name that the scenarios open in our windows as a stranger's page:
// it records every path asked for and collects what its pages POST to /report.

import { createServer } from "node:http";

/**
 * Serves `pages(path)`: [content type, body, extra headers] or nothing (404). Answers
 * {origin, hits, reports, close}.
 * @param {{ host?: string, pages: (path: string) => ([string, string, Record<string, string>?] | null | undefined) }} options
 */
export function startRemoteSite({ host = "127.0.0.1", pages }) {
  /** @type {string[]} */
  const hits = [];
  /** @type {any[]} */
  const reports = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://site").pathname;
    hits.push(path);
    if (path === "/report") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        reports.push(JSON.parse(body));
        response.end("ok");
      });
      return;
    }
    const page = pages(path);
    if (!page) {
      response.writeHead(404).end();
      return;
    }
    const [type, body, headers = {}] = page;
    response.writeHead(200, { "Content-Type": type, ...headers });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, host, () => {
      const address = /** @type {import("node:net").AddressInfo} */ (server.address());
      resolve({
        origin: `http://${host}:${address.port}`,
        hits,
        reports,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}
