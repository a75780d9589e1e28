// Two service instances on one PostgreSQL database, as behind a load balancer: they migrate the
// fresh database together and agree on the mode cooldown, however the requests are spread.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { addUserWithToken, freshDatabase, post, postgresUrl, startService } from "./harness.mjs";

describe("mode cooldown across two instances on one PostgreSQL database", { skip: !postgresUrl && "MIRVAK_TEST_POSTGRES_URL is not set" }, () => {
  let twitch, first, second;

  before(async () => {
    twitch = await startFakeTwitch();
    addUserWithToken(twitch, { id: "2001", login: "modmaria", token: "maria-token" });
    const database = await freshDatabase("postgresql");
    // Started together, so both reach the migrations at once.
    const started = await Promise.allSettled([startService({ database, twitch }), startService({ database, twitch })]);
    [first, second] = started.map((outcome) => (outcome.status === "fulfilled" ? outcome.value : undefined));
    // One that failed to start fails the suite; the one that did start is stopped in after().
    const failed = started.find((outcome) => outcome.status === "rejected");
    if (failed) throw failed.reason;
  });
  after(async () => {
    await Promise.all([first?.stop(), second?.stop()]);
    await twitch?.close();
  });

  const change = (instance, token, id, mode) =>
    post(instance.baseUrl, "/desktopAppMode.php", { access_token: token, broadcaster_id: id, action: "setMode", mode });

  test("a change through one instance starts the cooldown the other enforces", async () => {
    const changed = await change(first, "test-access-token", "1000", "viewer");
    assert.equal(changed.status, 200);
    const refused = await change(second, "test-access-token", "1000", "moderator");
    assert.equal(refused.status, 409);
    assert.equal(refused.body.reason, "mode_change_cooldown_active");
    const read = await post(second.baseUrl, "/desktopAppMode.php", { access_token: "test-access-token", broadcaster_id: "1000", action: "get" });
    assert.equal(read.body.state.app_mode, "viewer");
  });

  test("of simultaneous changes to two modes through both instances only one mode wins", async () => {
    const modes = ["viewer", "moderator"];
    const answers = await Promise.all(Array.from({ length: 8 }, (_, i) =>
      change(i % 2 ? second : first, "maria-token", "2001", modes[i % 2]).then((answer) => ({ mode: modes[i % 2], answer }))));
    // Asking again for the mode that just won is no change and passes; the other mode must not.
    const winners = new Set(answers.filter(({ answer }) => answer.status === 200).map(({ mode }) => mode));
    assert.equal(winners.size, 1, JSON.stringify(answers.map(({ mode, answer }) => [mode, answer.status])));
    const [winner] = winners;
    for (const { mode, answer } of answers.filter(({ mode }) => mode !== winner)) {
      assert.equal(answer.status, 409, mode);
      assert.equal(answer.body.reason, "mode_change_cooldown_active");
    }
    const read = await post(first.baseUrl, "/desktopAppMode.php", { access_token: "maria-token", broadcaster_id: "2001", action: "get" });
    assert.equal(read.body.state.app_mode, winner);
  });
});
