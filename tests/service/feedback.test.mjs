// Feedback sent before the user has connected Twitch, once per database: taken without a token,
// stored with no user and no channel claim, and limited per client address (an IPv6 client by its
// /64), while reports with a token keep their per-user contract. The service trusts the loopback
// peer as a proxy here, so X-Forwarded-For stands for the client addresses.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { addUserWithToken, admin, databaseKinds, freshDatabase, post, startService } from "./harness.mjs";

const VAL = { id: "2003", login: "viewerval", token: "val-token" };
const PER_ADDRESS = 3;

const report = (members = {}) => ({
  access_token: "", broadcaster_id: "", broadcaster_name: "", message: "The wizard will not find my channel",
  feedback_type: "bug", app_version: "1.1.7", os_platform: "Mozilla/5.0", log_excerpt: "", ...members,
});
const from = (address) => ({ "X-Forwarded-For": address });

for (const kind of databaseKinds) {
  describe(`feedback without a Twitch connection on ${kind}`, () => {
    let twitch, service, database, base;

    before(async () => {
      twitch = await startFakeTwitch();
      addUserWithToken(twitch, VAL);
      database = await freshDatabase(kind);
      service = await startService({
        database, twitch,
        args: ["--trusted-proxy", "127.0.0.1", "--anonymous-feedback-per-day", String(PER_ADDRESS), "--feedback-per-day", "2"],
      });
      base = service.baseUrl;
    });
    after(async () => {
      await service?.stop();
      await twitch?.close();
    });

    const stored = async () =>
      (await admin(database, "list-feedback", "--limit", "50")).stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));

    test("is stored with no user and without the channel it claims; Twitch is never asked", async () => {
      const validations = twitch.received.filter((r) => r.path === "/oauth2/validate").length;
      const claimed = await post(base, "/submitDesktopFeedback.php",
        report({ broadcaster_id: "1000", broadcaster_name: "streamer", log_excerpt: "[auth] no token stored" }), from("192.0.2.1"));
      assert.deepEqual([claimed.status, claimed.body.ok], [200, true], JSON.stringify(claimed.body));
      // A body without the token member at all is the same report.
      const { access_token: _, ...bare } = report({ message: "Second try", feedback_type: "" });
      assert.equal((await post(base, "/submitDesktopFeedback.php", bare, from("192.0.2.1"))).status, 200);

      const [second, first] = await stored();
      assert.deepEqual(
        [first.user_id, first.broadcaster_name, first.message, first.feedback_type, first.log_excerpt],
        ["", "", "The wizard will not find my channel", "bug", "[auth] no token stored"],
      );
      assert.deepEqual([second.user_id, second.feedback_type], ["", "general"]);
      assert.equal(twitch.received.filter((r) => r.path === "/oauth2/validate").length, validations);
    });

    test("refuses what a signed-in report would be refused for, and a token that is given is still checked", async () => {
      const cases = [
        ["a blank message", report({ message: "  " }), 400, "missing_message"],
        ["no message", report({ message: undefined }), 400, "missing_message"],
        ["an unknown type", report({ feedback_type: "praise" }), 400, "invalid_feedback_type"],
        ["a message over 5000 characters", report({ message: "é".repeat(5001) }), 400, "message_too_long"],
        ["a forged token", report({ access_token: "forged", broadcaster_id: "1000" }), 401, "invalid_token"],
      ];
      for (const [title, body, status, reason] of cases) {
        const answer = await post(base, "/submitDesktopFeedback.php", body, from("192.0.2.99"));
        assert.deepEqual([title, answer.status, answer.body.ok, answer.body.reason], [title, status, false, reason]);
      }
      // None of the refusals counted against the address.
      assert.equal((await post(base, "/submitDesktopFeedback.php", report(), from("192.0.2.99"))).status, 200);
    });

    test("an address sends at most the day's number; others, and signed-in users there, are not held back", async () => {
      const send = (address) => post(base, "/submitDesktopFeedback.php", report(), from(address));
      for (let n = 0; n < PER_ADDRESS; n++) assert.equal((await send("203.0.113.7")).status, 200);
      const refused = await send("203.0.113.7");
      assert.deepEqual([refused.status, refused.body.ok, refused.body.reason], [429, false, "feedback_limit_reached"]);
      assert.equal(typeof refused.body.error, "string");
      assert.ok(refused.body.retry_after > 86000 && refused.body.retry_after <= 86400, String(refused.body.retry_after));
      assert.equal(refused.headers.get("retry-after"), String(refused.body.retry_after));

      assert.equal((await send("198.51.100.2")).status, 200);
      // The same address written as an IPv4-mapped IPv6 one is the same sender.
      assert.equal((await send("::ffff:203.0.113.7")).status, 429);
      const signedIn = await post(base, "/submitDesktopFeedback.php",
        report({ access_token: VAL.token, broadcaster_id: VAL.id, broadcaster_name: VAL.login }), from("203.0.113.7"));
      assert.equal(signedIn.status, 200);
      assert.equal((await stored())[0].user_id, VAL.id);
    });

    test("an IPv6 client is counted by its /64, so new host parts do not reset the limit", async () => {
      for (let n = 1; n <= PER_ADDRESS; n++)
        assert.equal((await post(base, "/submitDesktopFeedback.php", report(), from(`2001:db8:7:8::${n}`))).status, 200);
      const refused = await post(base, "/submitDesktopFeedback.php", report(), from("2001:db8:7:8:aaaa:bbbb:cccc:dddd"));
      assert.deepEqual([refused.status, refused.body.reason], [429, "feedback_limit_reached"]);
      assert.equal((await post(base, "/submitDesktopFeedback.php", report(), from("2001:db8:7:9::1"))).status, 200);
    });

    test("reports with a token keep their per-user limit, whatever the address", async () => {
      const fromVal = (address) => post(base, "/submitDesktopFeedback.php",
        report({ access_token: VAL.token, broadcaster_id: VAL.id }), from(address));
      // One sent in the test before; the limit is two.
      assert.equal((await fromVal("192.0.2.50")).status, 200);
      const refused = await fromVal("192.0.2.51");
      assert.deepEqual([refused.status, refused.body.reason], [429, "feedback_limit_reached"]);
      // The user's own limit does not spend the new address's anonymous allowance.
      assert.equal((await post(base, "/submitDesktopFeedback.php", report(), from("192.0.2.51"))).status, 200);
    });
  });
}
