// The product-service client against the real service (with the fake Twitch checking tokens)
// and, for answers the service never gives, a scripted HTTP server: the limited sync call and
// its four outcomes, queueing of unanswered changes, and the ordered replay of the queue.

import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { DASHBOARD_SCOPES, startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { setClockForTests } from "../../pages/shell/clock";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { enqueueServerRequest, listQueuedServerRequests } from "../../pages/store/serverQueueStore";
import { replayServerQueue } from "../../pages/serviceClient/replayServerQueue";
import { limitedSyncCall, syncChangeOrQueue, type SyncBody } from "../../pages/serviceClient/syncCall";
import { closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { createFakeClock } from "./pageFixtures";
import {
  deadAddress,
  removeServiceScratch,
  SERVICE_SKIP_REASON,
  serviceBinary,
  startScriptedServer,
  startService,
  type RunningService,
  type ScriptedServer,
} from "./serviceFixtures";

const TOKEN = "test-access-token";
const BOOKMARKS = "/desktopViewerChannels.php";

let host: AuthHost;
let logLines: string[];

beforeEach(async () => {
  host = await openAuthHost();
  clearDiagnosticLogForTests();
  logLines = [];
  for (const method of ["log", "warn"] as const) {
    vi.spyOn(console, method).mockImplementation((...parts: unknown[]) => void logLines.push(parts.map(String).join(" ")));
  }
});

afterEach(() => {
  setClockForTests(null);
  vi.restoreAllMocks();
  closeAuthHost();
});

afterAll(removeServiceScratch);

const bookmarkBody = (action: string, extra: SyncBody = {}, token = TOKEN): SyncBody => ({
  action,
  access_token: token,
  broadcaster_id: "1000",
  ...extra,
});

const queuedRows = () =>
  host.inspect().prepare("SELECT endpoint, payload FROM server_queue ORDER BY id").all() as Array<{ endpoint: string; payload: string }>;

const bookmarkLogins = async (): Promise<string[]> => {
  const result = await limitedSyncCall(BOOKMARKS, bookmarkBody("list"));
  expect(result.success).toBe(true);
  // Sorted: the service orders by the second of adding, which these fast changes share.
  return ((result as { channels?: Array<{ channel_login: string }> }).channels ?? []).map((channel) => channel.channel_login).sort();
};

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

  test.each([
    {
      title: "a list answers success with the endpoint's data",
      body: bookmarkBody("list"),
      expected: { success: true, channels: [] },
    },
    {
      title: "a refused add is an answered failure with the service's reason",
      body: bookmarkBody("add", { channel_login: "not a login!" }),
      expected: { success: false, status: 400, reason: "invalid_channel_name" },
    },
    {
      title: "a token Twitch does not know is an answered failure",
      body: bookmarkBody("list", {}, "forged-token"),
      expected: { success: false, status: 401, reason: expect.any(String) },
    },
  ])("sync call: $title", async ({ body, expected }) => {
    expect(await limitedSyncCall(BOOKMARKS, body)).toEqual(expected);
  });

  test("an answered refusal of an add is returned as it is and never queued", async () => {
    const result = await syncChangeOrQueue("viewer_channels", "add", BOOKMARKS, bookmarkBody("add", { channel_login: "nobody_at_all" }));
    expect(result).toEqual({ success: false, status: 422, reason: "channel_not_found" });
    expect(queuedRows()).toEqual([]);
  });

  test("changes made while the service is down are queued without the token and replayed in order after it returns", async () => {
    await service.stop();
    const changes: Array<["add" | "remove", string]> = [
      ["add", "raidbuddy"],
      ["add", "viewerval"],
      ["remove", "raidbuddy"],
      ["add", "modmaria"],
    ];
    for (const [action, login] of changes) {
      const result = await syncChangeOrQueue("viewer_channels", action, BOOKMARKS, bookmarkBody(action, { channel_login: login }));
      expect(result).toEqual({ success: false, queued: true });
    }
    const rows = queuedRows();
    expect(rows.map((row) => JSON.parse(row.payload))).toEqual(
      changes.map(([action, login]) => ({ action, broadcaster_id: "1000", channel_login: login })),
    );
    expect(rows.every((row) => row.endpoint === `${service.baseUrl}${BOOKMARKS}`)).toBe(true);
    expect(buildLogExcerpt()).toContain("[viewer_channels] Add request failed, queued: ");
    expect(buildLogExcerpt()).toContain("[viewer_channels] Remove request failed, queued: ");
    expect(buildLogExcerpt()).not.toContain(TOKEN);

    await service.restart();
    await replayServerQueue(service.baseUrl, () => TOKEN);

    expect(await bookmarkLogins()).toEqual(["modmaria", "viewerval"]);
    expect(await listQueuedServerRequests()).toEqual([]);
    // A second replay finds nothing, so nothing is applied twice.
    await replayServerQueue(service.baseUrl, () => TOKEN);
    expect(await bookmarkLogins()).toEqual(["modmaria", "viewerval"]);
  });

  test("the replay sends the token of the moment, also over one an earlier version stored", async () => {
    await host
      .inspect()
      .prepare("INSERT INTO server_queue (endpoint, payload, created_at) VALUES (?, ?, CURRENT_TIMESTAMP)")
      .run(`${service.baseUrl}${BOOKMARKS}`, JSON.stringify(bookmarkBody("add", { channel_login: "raidbuddy" }, "expired-old-token")));
    twitch.world.tokens.push({
      accessToken: "renewed-token",
      refreshToken: "renewed-refresh",
      clientId: "testclientid0123456789abcdefgh",
      userId: "1000",
      scopes: [...DASHBOARD_SCOPES],
      expiresAt: null,
    });

    await replayServerQueue(service.baseUrl, async () => "renewed-token");

    expect(await listQueuedServerRequests()).toEqual([]);
    expect(await bookmarkLogins()).toEqual(["raidbuddy"]);
  });
});

describe("over scripted answers", () => {
  let server: ScriptedServer;

  beforeEach(async () => {
    server = await startScriptedServer();
    host.host.build.serviceBaseUrl = server.baseUrl;
  });

  afterEach(() => server.close());

  test.each([
    {
      title: "status 200 with ok false and no reason",
      answer: { status: 200, body: '{"ok":false}' },
      expected: { status: 200, reason: "unknown_error" },
    },
    {
      title: "a body that is not JSON",
      answer: { status: 500, body: "<html>down</html>" },
      expected: { status: 500, reason: "unknown_error" },
    },
    { title: "a 2xx status without ok", answer: { status: 204 }, expected: { status: 204, reason: "unknown_error" } },
  ])("$title is an answered failure, not queued", async ({ answer, expected }) => {
    server.answers.push(answer);
    expect(await syncChangeOrQueue("raid_targets", "add", BOOKMARKS, bookmarkBody("add"))).toEqual({ success: false, ...expected });
    expect(queuedRows()).toEqual([]);
  });

  test("a call without an answer is aborted after 12 000 ms, and an add is then queued", async () => {
    const clock = createFakeClock();
    setClockForTests(clock.clock);
    server.answers.push({ status: 200, hang: true });
    const pending = syncChangeOrQueue("raid_targets", "add", "/desktopRaidTargets.php", bookmarkBody("add", { target_login: "x" }));
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    clock.advance(11_999);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(queuedRows()).toEqual([]);
    clock.advance(1);

    expect(await pending).toEqual({ success: false, queued: true });
    expect(queuedRows()).toEqual([
      {
        endpoint: `${server.baseUrl}/desktopRaidTargets.php`,
        payload: JSON.stringify({ action: "add", broadcaster_id: "1000", target_login: "x" }),
      },
    ]);
    expect(buildLogExcerpt()).toMatch(/\[raid_targets\] Add request failed, queued: \S/);
  });

  test("an unanswered list is an unanswered failure and is not queued; endpoint addresses have one slash", async () => {
    host.host.build.serviceBaseUrl = `${server.baseUrl}/`;
    await limitedSyncCall(BOOKMARKS, bookmarkBody("list"));
    expect(server.received.map((request) => request.path)).toEqual([`/mvc${BOOKMARKS}`]);

    host.host.build.serviceBaseUrl = await deadAddress();
    const result = await syncChangeOrQueue("viewer_channels", "remove", BOOKMARKS, bookmarkBody("list"));
    expect(result).toEqual({ success: false, queued: true });
    const listed = await limitedSyncCall(BOOKMARKS, bookmarkBody("list"));
    expect(listed).toEqual({ success: false, error: expect.any(String) });
    expect(queuedRows()).toHaveLength(1);
  });

  async function queueThree(): Promise<void> {
    for (const n of [1, 2, 3]) await enqueueServerRequest(`${server.baseUrl}/item${n}.php`, { n, access_token: "never stored" });
  }
  const remaining = async () => (await listQueuedServerRequests()).map((item) => JSON.parse(item.payload).n as number);

  test.each([
    { title: "all sent", answers: [200, 201, 200], sent: [1, 2, 3], left: [] },
    { title: "a 500 holds back the item and all after it", answers: [200, 500], sent: [1, 2], left: [2, 3] },
    { title: "a 429 stops at once", answers: [429], sent: [1], left: [1, 2, 3] },
    { title: "400, 401, 404 and 422 are dropped and the replay goes on", answers: [400, 401, 404], sent: [1, 2, 3], left: [] },
    { title: "422 dropped, then a 503 stops", answers: [422, 503], sent: [1, 2], left: [2, 3] },
  ])("replay: $title", async ({ answers, sent, left }) => {
    await queueThree();
    server.answers.push(...answers.map((status) => ({ status, body: "{}" })));
    await replayServerQueue(server.baseUrl, () => TOKEN);
    expect(server.received.map((request) => request.body.n)).toEqual(sent);
    expect(server.received.every((request) => request.body.access_token === TOKEN)).toBe(true);
    expect(await remaining()).toEqual(left);
  });

  test("after a stop the next replay starts with the held item", async () => {
    await queueThree();
    server.answers.push({ status: 200 }, { status: 500 });
    await replayServerQueue(server.baseUrl, () => TOKEN);
    await replayServerQueue(server.baseUrl, () => TOKEN);
    expect(server.received.map((request) => request.body.n)).toEqual([1, 2, 2, 3]);
    expect(await remaining()).toEqual([]);
  });

  test("an unrecoverable item is logged with its queue time and at most 300 characters of the answer", async () => {
    await queueThree();
    server.answers.push({ status: 404, body: "x".repeat(400) });
    await replayServerQueue(server.baseUrl, () => TOKEN);
    const line = logLines.find((text) => text.startsWith("[ServerSync] Dropping unrecoverable queue item #"));
    expect(line).toMatch(
      /^\[ServerSync\] Dropping unrecoverable queue item #\d+ \(queued \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\), HTTP 404: x{300}$/,
    );
  });

  test("items queued for another service address are dropped without being sent", async () => {
    const elsewhere = await startScriptedServer();
    try {
      await enqueueServerRequest(`${elsewhere.baseUrl}/desktopHeartbeat.php`, { n: 0 });
      await enqueueServerRequest("", { n: 9 });
      await queueThree();
      await replayServerQueue(server.baseUrl, () => TOKEN);
      expect(elsewhere.received).toEqual([]);
      expect(server.received.map((request) => request.body.n)).toEqual([1, 2, 3]);
      expect(await remaining()).toEqual([]);
      expect(logLines.filter((text) => text.includes("Dropping stale queued item #"))).toHaveLength(2);
    } finally {
      await elsewhere.close();
    }
  });

  test("a network error stops the replay and keeps every item", async () => {
    const dead = await deadAddress();
    for (const n of [1, 2]) await enqueueServerRequest(`${dead}/item${n}.php`, { n });
    await replayServerQueue(dead, () => TOKEN);
    expect(await remaining()).toEqual([1, 2]);
    expect(logLines.some((text) => /^\[ServerSync\] Network error syncing item #\d+: \S/.test(text))).toBe(true);
  });

  test("a replay asked for while one runs returns at once without sending anything", async () => {
    await queueThree();
    server.answers.push({ status: 200, hang: true });
    const first = replayServerQueue(server.baseUrl, () => TOKEN);
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    await replayServerQueue(server.baseUrl, () => TOKEN);
    expect(server.received).toHaveLength(1);
    await server.close();
    await first;
    server = await startScriptedServer();
    host.host.build.serviceBaseUrl = server.baseUrl;
  });
});
