// What pages may do in our windows, in the real window: a remote page (in a window of its own and
// in a pane of the dashboard) starts no download by any means, does not lead its window away
// from its site, opens no window and raises no dialog over ours; our own page stays on our pages
// even when its markup asks to go elsewhere. Nothing of it reaches the disk.
//
//   scripts/with-test-session.sh node tests/e2e/remote-pages.test.mjs

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { startApp } from "./lib/app-fixture.mjs";
import { closeFirstRunWizard } from "./lib/setupWizard.mjs";
import { invokeInPage } from "./lib/pageBridge.mjs";
import { startRemoteSite } from "./lib/remoteSite.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

/** Every file under `folder`, as paths relative to it. */
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => []);
  return entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

describe("pages in our windows", () => {
  let app, session, site, elsewhere;

  before(async () => {
    // Another site: "localhost" is another host name than 127.0.0.1, so another site.
    elsewhere = await startRemoteSite({
      host: "localhost",
      pages: (path) => (path === "/elsewhere" || path === "/popup" ? ["text/html", "<p>elsewhere</p>"] : null),
    });
    const report = (body) => `fetch("/report", { method: "POST", body: JSON.stringify(${body}) });`;
    site = await startRemoteSite({ pages: (path) => {
      const pages = {
        "/downloads.html": [
          "text/html",
          `<!doctype html><body><script>
            const link = document.createElement("a");
            link.href = "/file.bin";
            link.download = "file.bin";
            document.body.append(link);
            link.click();
            const frame = document.createElement("iframe");
            frame.src = "/attachment.txt";
            document.body.append(frame);
            setTimeout(() => { location.href = "/attachment.txt"; }, 500);
            setTimeout(() => { ${report(`{ where: "downloads", href: location.href }`)} }, 2500);
          </script>`,
        ],
        "/file.bin": ["application/octet-stream", "binary payload"],
        "/attachment.txt": ["text/plain", "a text sent as an attachment", { "Content-Disposition": 'attachment; filename="attachment.txt"' }],
        "/wander.html": [
          "text/html",
          `<!doctype html><script>
            const where = new URLSearchParams(location.search).get("as");
            setTimeout(() => { location.href = "${"ELSEWHERE"}/elsewhere"; }, 200);
            setTimeout(() => { ${report(`{ where, href: location.href }`)} }, 2000);
          </script>`,
        ],
        "/dialogs.html": [
          "text/html",
          `<!doctype html><script>
            const answers = { alert: String(alert("over your window")), confirm: confirm("really?"), prompt: prompt("your password", "x") };
            ${report(`{ where: "dialogs", answers }`)}
          </script>`,
        ],
        "/popup.html": [
          "text/html",
          `<!doctype html><script>
            const opened = window.open("${"ELSEWHERE"}/popup", "_blank");
            ${report(`{ where: "popup", opened: opened !== null }`)}
          </script>`,
        ],
        "/meta": ["text/html", "<p>the dashboard should never come here</p>"],
      };
      const page = pages[path];
      return page && [page[0], page[1].replaceAll("ELSEWHERE", elsewhere.origin), page[2]];
    } });
    app = await startApp();
    session = app.session;
    await closeFirstRunWizard(session);
  });

  after(async () => {
    await app?.stop();
    await site?.close();
    await elsewhere?.close();
  });

  const reportFrom = (where) => waitUntil(() => site.reports.find((entry) => entry.where === where), { timeoutMs: 20_000, what: `the ${where} report` });

  test("a remote page starts no download: not by a download link, a frame or its own window", async () => {
    await invokeInPage(session, "window.create", { label: "remote-downloads", url: `${site.origin}/downloads.html`, visible: false });
    const report = await reportFrom("downloads");
    // The window stayed on its page: the attachment was neither shown nor saved.
    assert.equal(report.href, `${site.origin}/downloads.html`);
    assert.ok(site.hits.includes("/attachment.txt"), "the page did ask for the attachment");
    const saved = (await filesUnder(app.profile.root)).filter((file) => /file\.bin|attachment/.test(file));
    assert.deepEqual(saved, []);
    assert.match(app.output(), /\[host\] download refused/);
    await invokeInPage(session, "window.close", { label: "remote-downloads" });
  });

  test("a remote window and a remote pane stay on the site they were opened for", async () => {
    await invokeInPage(session, "window.create", { label: "remote-wander", url: `${site.origin}/wander.html?as=window`, visible: false });
    await invokeInPage(session, "webview.create", { label: "remote-pane", url: `${site.origin}/wander.html?as=pane`, x: 0, y: 0, width: 300, height: 200 });
    for (const where of ["window", "pane"]) {
      const report = await reportFrom(where);
      assert.equal(report.href, `${site.origin}/wander.html?as=${where}`, `the ${where} is still on its page`);
    }
    assert.match(app.output(), /the window stays on its site: http:\/\/localhost not shown/);
    await invokeInPage(session, "window.close", { label: "remote-wander" });
    await invokeInPage(session, "webview.close", { label: "remote-pane" });
  });

  test("a remote page raises no dialog over our windows and opens no window", async () => {
    await invokeInPage(session, "window.create", { label: "remote-dialogs", url: `${site.origin}/dialogs.html`, visible: false });
    // A dialog shown would hold the page's script until someone answered it: the report would never come.
    const dialogs = await reportFrom("dialogs");
    assert.deepEqual(dialogs.answers, { alert: "undefined", confirm: false, prompt: null });

    await invokeInPage(session, "window.create", { label: "remote-popup", url: `${site.origin}/popup.html`, visible: false });
    const popup = await reportFrom("popup");
    assert.equal(popup.opened, false);
    const windows = await invokeInPage(session, "window.list");
    assert.deepEqual(windows.map((window) => window.label).sort(), ["main", "remote-dialogs", "remote-popup"]);
    assert.ok(!elsewhere.hits.includes("/popup"), "the other site was never asked");
    await invokeInPage(session, "window.close", { label: "remote-dialogs" });
    await invokeInPage(session, "window.close", { label: "remote-popup" });
  });

  test("our page stays on our pages when its markup asks for a refresh elsewhere", async () => {
    const where = await session.executeAsync(
      `const [target, done] = arguments;
       const refresh = document.createElement("meta");
       refresh.httpEquiv = "refresh";
       refresh.content = "0;url=" + target;
       document.head.append(refresh);
       setTimeout(() => done(location.href), 2000);`,
      `${site.origin}/meta`,
    );
    assert.equal(where, "app://localhost/index.html");
    assert.ok(!site.hits.includes("/meta"), "the remote address was never asked");
  });
});
