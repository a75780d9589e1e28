// The dashboard's side of the product service in the real page markup: installation identity,
// heartbeat with donation link and announcements, dismissal, feedback and links that leave the
// app. Against the real service where it can give the answer, else a scripted HTTP server.

import { createHash } from "node:crypto";
import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import { appendDiagnosticLog, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { listQueuedServerRequests } from "../../pages/store/serverQueueStore";
import { computeInstallationHash } from "../../pages/serviceClient/installationHash";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { renderAnnouncements, showCachedAnnouncements } from "../../pages/dashboard/service/announcements";
import { showCachedDonationLink } from "../../pages/dashboard/service/donationLink";
import { FEEDBACK_SENT, FEEDBACK_SENT_WITHOUT_TWITCH, submitFeedbackForm } from "../../pages/dashboard/service/feedback";
import { sendHeartbeat } from "../../pages/dashboard/service/heartbeat";
import { createServiceClient } from "../../pages/dashboard/service/serviceFeature";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, loadPage, type FakeClock } from "./pageFixtures";
import {
  removeServiceScratch,
  SERVICE_SKIP_REASON,
  serviceAdmin,
  serviceBinary,
  startScriptedServer,
  startService,
  type RunningService,
  type ScriptedServer,
} from "./serviceFixtures";

const NOW_MS = 1_765_000_000_500;
let host: AuthHost;
let clock: FakeClock;
let logLines: string[];

beforeEach(async () => {
  loadPage("index.html");
  resetPageState();
  clearDiagnosticLogForTests();
  host = await openAuthHost();
  clock = createFakeClock(NOW_MS);
  setClockForTests(clock.clock);
  logLines = [];
  for (const method of ["log", "warn"] as const) {
    vi.spyOn(console, method).mockImplementation((...parts: unknown[]) => void logLines.push(parts.map(String).join(" ")));
  }
  await saveTwitchCredentials({
    clientId: "testclientid0123456789abcdefgh",
    clientSecret: "testclientsecret0123456789abcd",
    broadcasterId: "1000",
    broadcasterName: "streamer",
    accessToken: "test-access-token",
    refreshToken: "test-refresh-token",
    expiresAt: 0,
  });
  pageState.credentials = await loadTwitchCredentials();
  pageState.installationHash = await computeInstallationHash();
});

afterEach(() => {
  setClockForTests(null);
  vi.restoreAllMocks();
  closeAuthHost();
});

afterAll(removeServiceScratch);

const banners = () =>
  [...document.querySelectorAll<HTMLElement>("#announcement-banner-list .announcement-banner")].map((banner) => ({
    id: banner.dataset.announcementId,
    title: banner.querySelector(".announcement-banner-title")?.textContent,
    text: banner.querySelector(".announcement-banner-text")?.textContent,
  }));
const badgeShown = () => !byId("paypal-donation-badge").classList.contains("hidden");

describe("installation identity", () => {
  test("the identifier is made once and the hash is the SHA-256 hex of its exact text", async () => {
    const identifier = await getSetting("local_installation_id");
    expect(identifier).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(pageState.installationHash).toBe(createHash("sha256").update(identifier, "utf8").digest("hex"));
    expect(await computeInstallationHash()).toBe(pageState.installationHash);
    expect(await getSetting("local_installation_id")).toBe(identifier);
  });
});

describe.skipIf(!serviceBinary)(`against the real service${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`, () => {
  let twitch: FakeTwitch;
  let service: RunningService;

  beforeEach(async () => {
    twitch = await startFakeTwitch();
    service = await startService(twitch);
    host.host.build.serviceBaseUrl = service.baseUrl;
  });

  afterEach(async () => {
    await service.stop();
    await twitch.close();
  });

  test("a heartbeat shows the donation link and the first three announcements, caches all, and dismissal sticks", async () => {
    for (const n of [1, 2, 3, 4]) await serviceAdmin(service, "announce", "--title", `Notice ${n}`, "--text", `Text ${n}`);
    await serviceAdmin(service, "announce", "--title", "<b>Bold</b> & co", "--text", "<img src=x onerror=alert(1)>");
    await serviceAdmin(service, "set-donation-link", "https://example.org/donate");

    await sendHeartbeat();

    expect(badgeShown()).toBe(true);
    expect(byId<HTMLAnchorElement>("paypal-donation-link").href).toBe("https://example.org/donate");
    expect(banners()).toEqual([
      { id: "5", title: "<b>Bold</b> & co", text: "<img src=x onerror=alert(1)>" },
      { id: "4", title: "Notice 4", text: "Text 4" },
      { id: "3", title: "Notice 3", text: "Text 3" },
    ]);
    expect(document.querySelector("#announcement-banner-list img, #announcement-banner-list b")).toBeNull();
    expect(JSON.parse(await getSetting("mirvak_announcements_1000"))).toHaveLength(5);

    document.querySelector<HTMLButtonElement>('[data-dismiss-announcement="4"]')?.click();
    expect(banners().map((banner) => banner.id)).toEqual(["5", "3"]);
    await vi.waitFor(async () =>
      expect(JSON.parse(await getSetting("mirvak_announcements_1000")).map((a: { id: number }) => a.id)).toEqual([5, 3, 2, 1]),
    );

    await sendHeartbeat();
    expect(banners().map((banner) => banner.id)).toEqual(["5", "3", "2"]);
    // The status line names the ping, then the time of the last update.
    expect(byId("status-server").textContent).toBe("Pinging Mirvak Server");
    clock.advance(3_000);
    expect(byId("status-server").textContent).toMatch(/^Last Update: /);
  });

  test("a heartbeat that finds the service down is queued and sent by the replay of the next good one", async () => {
    await service.stop();
    await sendHeartbeat();
    const queued = await listQueuedServerRequests();
    expect(queued).toHaveLength(1);
    expect(JSON.parse(queued[0]?.payload ?? "{}")).toEqual({
      client_type: "mirvak_desktop",
      installation_hash: pageState.installationHash,
      broadcaster_id: "1000",
      broadcaster_name: "streamer",
      timestamp: Math.floor(NOW_MS / 1000),
    });
    expect(logLines.join("\n")).toContain("[ServerSync] Network error sending heartbeat. Queueing payload locally:");

    await service.restart();
    await sendHeartbeat();
    await vi.waitFor(async () => expect(await listQueuedServerRequests()).toEqual([]));
  });

  test("feedback reaches the service with the user's own channel and, when ticked, the diagnostic log", async () => {
    appendDiagnosticLog("heartbeat", "Network error: refused, queued locally.");
    // An error text quoted into the log must not carry a secret out with the report.
    appendDiagnosticLog("auth", "Renewal answer quoted test-refresh-token and test-access-token");
    host.handlers["app.info"] = () => ({ name: "Mirvak Desktop", version: "1.1.7", identifier: "com.mirvak.local", shellVersion: "1" });
    pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    byId<HTMLSelectElement>("feedback-type").value = "bug";
    byId<HTMLTextAreaElement>("feedback-message").value = "  The roster froze  ";
    byId<HTMLInputElement>("feedback-include-log").checked = true;

    await submitFeedbackForm();

    expect(byId("feedback-status").textContent).toBe(FEEDBACK_SENT);
    expect(byId<HTMLTextAreaElement>("feedback-message").value).toBe("");
    expect(byId<HTMLSelectElement>("feedback-type").value).toBe("general");
    const stored = (await serviceAdmin(service, "list-feedback", "--limit", "5"))
      .trim()
      .split("\n")
      .map((line) => JSON.parse(line));
    expect(stored).toEqual([
      expect.objectContaining({
        user_id: "1000",
        broadcaster_name: "streamer",
        message: "The roster froze",
        feedback_type: "bug",
        app_version: "1.1.7",
      }),
    ]);
    expect(JSON.stringify(stored)).toContain("Network error: refused, queued locally.");
    expect(JSON.stringify(stored)).toContain("Renewal answer quoted [redacted] and [redacted]");
    expect(JSON.stringify(stored)).not.toMatch(/test-access-token|test-refresh-token/);
  });

  test("before connecting, a newcomer's report reaches the service without any Twitch identity", async () => {
    // The wizard's first steps are done: the app is registered, but nobody has signed in yet.
    pageState.credentials = { ...pageState.credentials, accessToken: "", refreshToken: "", broadcasterId: "", broadcasterName: "" };
    appendDiagnosticLog("auth", "Token exchange refused for secret testclientsecret0123456789abcd");
    byId<HTMLTextAreaElement>("feedback-message").value = "The wizard cannot find my channel";
    byId<HTMLInputElement>("feedback-include-log").checked = true;

    await submitFeedbackForm();

    expect(byId("feedback-status").textContent).toBe(FEEDBACK_SENT_WITHOUT_TWITCH);
    const stored = (await serviceAdmin(service, "list-feedback", "--limit", "5"))
      .trim()
      .split("\n")
      .map((line) => JSON.parse(line));
    expect(stored).toEqual([
      expect.objectContaining({
        user_id: "",
        broadcaster_name: "",
        message: "The wizard cannot find my channel",
        feedback_type: "general",
      }),
    ]);
    expect(stored[0].log_excerpt).toContain("Token exchange refused for secret [redacted]");
    expect(JSON.stringify(stored)).not.toContain("testclientsecret0123456789abcd");
  });
});

describe("over scripted answers", () => {
  let server: ScriptedServer;

  beforeEach(async () => {
    server = await startScriptedServer();
    host.host.build.serviceBaseUrl = server.baseUrl;
  });

  afterEach(() => server.close());

  test("in moderator mode the heartbeat names the moderated channel, with the user's own token, members in order", async () => {
    pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
    await sendHeartbeat();
    expect(server.received).toHaveLength(1);
    const body = server.received[0]?.body ?? {};
    expect(Object.keys(body)).toEqual([
      "client_type",
      "installation_hash",
      "broadcaster_id",
      "broadcaster_name",
      "access_token",
      "timestamp",
    ]);
    expect(body).toMatchObject({
      broadcaster_id: "3001",
      broadcaster_name: "raidbuddy",
      access_token: "test-access-token",
      timestamp: 1_765_000_000,
    });
  });

  test("a 503 queues the heartbeat; the next good one replays it with the token of that moment", async () => {
    server.answers.push({ status: 503, body: "{}" });
    await sendHeartbeat();
    expect(await listQueuedServerRequests()).toHaveLength(1);
    expect(logLines).toContain("[ServerSync] Server returned HTTP 503. Queueing heartbeat locally.");

    pageState.credentials = { ...pageState.credentials, accessToken: "renewed-token" };
    await sendHeartbeat();
    await vi.waitFor(() => expect(server.received).toHaveLength(3));
    expect(server.received[2]?.body).toMatchObject({ access_token: "renewed-token", timestamp: 1_765_000_000 });
    expect(await listQueuedServerRequests()).toEqual([]);
  });

  test.each([
    { title: "an incomplete identity", setup: () => (pageState.installationHash = "abc"), warned: true },
    { title: "no access token", setup: () => (pageState.credentials = { ...pageState.credentials, accessToken: "" }), warned: false },
  ])("nothing is sent or queued with $title", async ({ setup, warned }) => {
    setup();
    await sendHeartbeat();
    expect(server.received).toEqual([]);
    expect(await listQueuedServerRequests()).toEqual([]);
    expect(logLines.some((line) => line.startsWith("[Heartbeat] Skipping — incomplete client identity:"))).toBe(warned);
  });

  test.each([
    { title: "a web address shows the badge", link: "https://donate.example/x", shown: true },
    { title: "spaces only hide the badge", link: "  ", shown: false },
    { title: "a script address is never put into the link", link: "javascript:alert(1)", shown: false },
  ])("donation link: $title", async ({ link, shown }) => {
    byId("paypal-donation-badge").classList.remove("hidden");
    server.answers.push({ status: 200, body: JSON.stringify({ ok: true, paypalLink: link }) });
    await sendHeartbeat();
    expect(await getSetting("mirvak_paypal_link")).toBe(link);
    expect(badgeShown()).toBe(shown);
    if (!shown) expect(byId<HTMLAnchorElement>("paypal-donation-link").getAttribute("href")).not.toContain("javascript");
  });

  test("an answer without announcements leaves them; an empty list clears list and cache", async () => {
    await setSetting("mirvak_announcements_1000", JSON.stringify([{ id: 7, title: "" }]));
    await showCachedAnnouncements();
    expect(banners()).toEqual([{ id: "7", title: "NOTICE", text: "" }]);
    server.answers.push({ status: 200, body: "not json" }, { status: 200, body: '{"announcements":[]}' });
    await sendHeartbeat();
    expect(banners()).toHaveLength(1);
    await sendHeartbeat();
    expect(banners()).toEqual([]);
    expect(await getSetting("mirvak_announcements_1000")).toBe("[]");
  });

  test("an answer that arrives after a switch to another channel is cached for its channel, not shown over the new one", async () => {
    server.answers.push({ status: 200, body: '{"announcements":[{"id":1,"title":"Own channel notice"}]}' });
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      const answer = await realFetch(input, init);
      pageState.appMode = { mode: "moderator", targetBroadcasterId: "3001", targetChannelName: "raidbuddy" };
      return answer;
    });
    await sendHeartbeat();
    expect(JSON.parse(await getSetting("mirvak_announcements_1000"))).toEqual([{ id: 1, title: "Own channel notice" }]);
    expect(banners()).toEqual([]);
  });

  test("a cached list that is not JSON shows nothing and warns", async () => {
    await setSetting("mirvak_announcements_1000", "{oops");
    await showCachedAnnouncements();
    expect(banners()).toEqual([]);
    expect(logLines.some((line) => line.startsWith("[Announcements] Unable to parse cached announcements:"))).toBe(true);
  });

  test("dismissing while disconnected does nothing; a failed dismissal keeps the banner away and the cache as it was", async () => {
    await setSetting("mirvak_announcements_1000", JSON.stringify([{ id: 42, title: "A" }]));
    renderAnnouncements([{ id: 42, title: "A" }]);
    pageState.credentials = { ...pageState.credentials, accessToken: "" };
    document.querySelector<HTMLButtonElement>(".announcement-banner-dismiss")?.click();
    expect(banners()).toHaveLength(1);
    expect(server.received).toEqual([]);

    pageState.credentials = { ...pageState.credentials, accessToken: "test-access-token" };
    server.answers.push({ status: 500, body: '{"ok":false,"error":"database down"}' });
    document.querySelector<HTMLButtonElement>(".announcement-banner-dismiss")?.click();
    expect(banners()).toEqual([]);
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    expect(server.received[0]?.body).toEqual({ access_token: "test-access-token", broadcaster_id: "1000", announcement_id: "42" });
    await vi.waitFor(() => expect(logLines.some((line) => line.startsWith("[Announcements] Dismiss request failed:"))).toBe(true));
    expect(JSON.parse(await getSetting("mirvak_announcements_1000"))).toHaveLength(1);
  });

  test.each([
    { title: "a blank message is refused", message: "   ", answer: null, status: "Please describe the issue before submitting." },
    {
      title: "an error text is shown",
      message: "x",
      answer: { status: 500, body: '{"ok":false,"error":"Too long"}' },
      status: "Unable to send feedback: Too long",
    },
    { title: "no body shows the status", message: "x", answer: { status: 500 }, status: "Unable to send feedback: HTTP 500" },
  ])("feedback: $title", async ({ message, answer, status }) => {
    if (answer) server.answers.push(answer);
    byId<HTMLTextAreaElement>("feedback-message").value = message;
    await submitFeedbackForm();
    expect(byId("feedback-status").textContent).toBe(status);
    expect(byId<HTMLTextAreaElement>("feedback-message").value).toBe(message);
    expect(byId<HTMLButtonElement>("btn-submit-feedback")).toMatchObject({ disabled: false, textContent: "SUBMIT" });
  });

  test.each(["clientId", "accessToken", "broadcasterId"] as const)(
    "feedback while %s is empty is sent without any Twitch identity, members in order",
    async (missing) => {
      pageState.credentials = { ...pageState.credentials, [missing]: "" };
      server.answers.push({ status: 200, body: '{"ok":true}' });
      byId<HTMLTextAreaElement>("feedback-message").value = "hello";
      await submitFeedbackForm();
      expect(byId("feedback-status").textContent).toBe(FEEDBACK_SENT_WITHOUT_TWITCH);
      expect(server.received).toHaveLength(1);
      const body = server.received[0]?.body ?? {};
      expect(Object.keys(body)).toEqual([
        "access_token",
        "broadcaster_id",
        "broadcaster_name",
        "message",
        "feedback_type",
        "app_version",
        "os_platform",
        "log_excerpt",
      ]);
      expect(body).toMatchObject({ access_token: "", broadcaster_id: "", broadcaster_name: "", message: "hello" });
    },
  );

  test("a failure before connecting shows the service's reason and keeps the message", async () => {
    pageState.credentials = { ...pageState.credentials, accessToken: "" };
    server.answers.push({
      status: 429,
      body: '{"ok":false,"reason":"feedback_limit_reached","error":"Too many reports from your address today.","retry_after":600}',
    });
    byId<HTMLTextAreaElement>("feedback-message").value = "hello";
    await submitFeedbackForm();
    expect(byId("feedback-status").textContent).toBe("Unable to send feedback: Too many reports from your address today.");
    expect(byId<HTMLTextAreaElement>("feedback-message").value).toBe("hello");
  });

  test("the log is attached only when asked: the box starts unticked and says what it sends", () => {
    const box = byId<HTMLInputElement>("feedback-include-log");
    expect(box.checked).toBe(false);
    expect(box.closest("label")?.textContent?.trim()).toBe("Attach the diagnostic log (helps us find the problem)");
    expect(byId("feedback-status").getAttribute("aria-live")).toBe("polite");
  });

  test("feedback with the box left as it starts sends an empty excerpt; SUBMIT is disabled while sending", async () => {
    appendDiagnosticLog("auth", "something");
    byId<HTMLTextAreaElement>("feedback-message").value = "hello";
    server.answers.push({ status: 200, hang: true });
    const sending = submitFeedbackForm();
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    expect(byId<HTMLButtonElement>("btn-submit-feedback")).toMatchObject({ disabled: true, textContent: "SENDING" });
    await submitFeedbackForm();
    expect(server.received).toHaveLength(1);
    expect(server.received[0]?.body).toMatchObject({ log_excerpt: "", feedback_type: "general", message: "hello" });
    await server.close();
    await sending;
    server = await startScriptedServer();
  });
});

describe("links that leave the app", () => {
  test.each([
    { title: "a web address goes to the opener", href: "https://example.org/page", opened: ["https://example.org/page"] },
    { title: "another scheme is never opened", href: "file:///etc/passwd", opened: [] },
  ])("$title", async ({ href, opened }) => {
    const calls: string[] = [];
    host.handlers["opener.open_url"] = (args) => void calls.push(String(args.url));
    createServiceClient();
    const anchor = document.createElement("a");
    anchor.href = href;
    anchor.target = "_blank";
    anchor.textContent = "link";
    byId("view-main").append(anchor);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    anchor.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(calls).toEqual(opened));
  });

  test("the cached donation link is shown at start", async () => {
    await setSetting("mirvak_paypal_link", "https://example.org/give");
    await showCachedDonationLink();
    expect(badgeShown()).toBe(true);
  });
});
