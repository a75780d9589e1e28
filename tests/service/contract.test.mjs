// The endpoint contracts against the running service, once per database: each endpoint's
// success, its refusals and its bad inputs, with identity checked against the fake Twitch.
// Steps run in order and build on each other, as a dashboard's requests would.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { addUserWithToken, admin, databaseKinds, freshDatabase, post, request, startService } from "./harness.mjs";

const STREAMER = { id: "1000", login: "streamer", token: "test-access-token" };
const MARIA = { id: "2001", login: "modmaria", token: "maria-token" };
const VAL = { id: "2003", login: "viewerval", token: "val-token" };
const HASH = "ab".repeat(32);
const EXTRA_CHANNELS = Array.from({ length: 11 }, (_, i) => ({ id: String(5000 + i), login: `channel_${i}` }));

const as = (user, members) => ({ access_token: user.token, broadcaster_id: user.id, ...members });
const heartbeat = (user, channelId = user.id, channelName = user.login) => ({
  client_type: "mirvak-desktop", installation_hash: HASH, broadcaster_id: channelId,
  broadcaster_name: channelName, access_token: user.token, timestamp: 1765800000,
});
const bearer = (user) => ({ Authorization: `Bearer ${user.token}` });

for (const kind of databaseKinds) {
  describe(`service contract on ${kind}`, () => {
    let twitch, service, database, base;

    before(async () => {
      twitch = await startFakeTwitch();
      addUserWithToken(twitch, MARIA);
      addUserWithToken(twitch, VAL);
      for (const channel of EXTRA_CHANNELS) twitch.addUser({ ...channel, display_name: channel.login });
      database = await freshDatabase(kind);
      service = await startService({
        database, twitch, args: ["--mode-cooldown-seconds", "2", "--synthesis-spacing-ms", "0", "--feedback-per-day", "4"],
      });
      base = service.baseUrl;
    });
    after(async () => {
      await service?.stop();
      await twitch?.close();
    });

    const state = (mode, targetId = "", targetName = "") =>
      ({ app_mode: mode, target_broadcaster_id: targetId, target_channel_name: targetName });

    describe("operating mode", () => {
      const steps = [
        ["a new user starts as streamer", STREAMER, { action: "get" }, 200, { state: state("streamer") }],
        ["an unknown mode is refused", STREAMER, { action: "setMode", mode: "admin" }, 400, { reason: "invalid_mode" }],
        ["an unknown action is refused", STREAMER, { action: "dance" }, 400, { reason: "invalid_action" }],
        ["a change is stored", STREAMER, { action: "setMode", mode: "viewer" }, 200, { state: state("viewer") }],
        ["a second change within the cooldown is refused", STREAMER, { action: "setMode", mode: "moderator" }, 409,
          { reason: "mode_change_cooldown_active" }],
        ["the refused change left the mode alone", STREAMER, { action: "get" }, 200, { state: state("viewer") }],
        ["asking for the current mode is no change", STREAMER, { action: "setMode", mode: "viewer" }, 200, { state: state("viewer") }],
        ["a moderator picks a channel Twitch lists", MARIA,
          { action: "setModeratorTarget", target_broadcaster_id: "1000", target_channel_name: "Streamer" }, 200,
          { state: state("moderator", "1000", "streamer") }],
        ["a channel the user does not moderate is refused", VAL,
          { action: "setModeratorTarget", target_broadcaster_id: "1000", target_channel_name: "streamer" }, 403,
          { reason: "target_not_moderated" }],
        ["a target id that is no user id is refused", VAL,
          { action: "setModeratorTarget", target_broadcaster_id: "1 OR 1=1", target_channel_name: "streamer" }, 400,
          { reason: "invalid_target_broadcaster_id" }],
      ];
      for (const [title, user, body, status, expected] of steps) {
        test(title, async () => {
          const answer = await post(base, "/desktopAppMode.php", as(user, body));
          assert.equal(answer.status, status, JSON.stringify(answer.body));
          assert.deepEqual(pick(answer.body, expected), expected);
          assert.equal(answer.body.ok, status === 200);
        });
      }

      test("the cooldown ends and the target stays stored when leaving moderator mode", async () => {
        await new Promise((resolve) => setTimeout(resolve, 2100));
        const left = await post(base, "/desktopAppMode.php", as(MARIA, { action: "setMode", mode: "streamer" }));
        assert.deepEqual(left.body.state, state("streamer", "1000", "streamer"));
      });

      test("Twitch unreachable while checking a target gives twitch_lookup_failed", async () => {
        twitch.failNext({ path: "/helix/moderation/channels", status: 500 });
        const answer = await post(base, "/desktopAppMode.php",
          as(VAL, { action: "setModeratorTarget", target_broadcaster_id: "1000", target_channel_name: "streamer" }));
        assert.equal(answer.status, 502);
        assert.equal(answer.body.reason, "twitch_lookup_failed");
      });
    });

    describe("raid targets", () => {
      const names = (body) => body.targets.map((target) => target.target_channel_name);

      test("a new user has none", async () => {
        const answer = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "list" }));
        assert.deepEqual(answer.body, { ok: true, targets: [] });
      });

      test("adding looks the channel up and answers the whole list", async () => {
        const answer = await post(base, "/desktopRaidTargets.php",
          as(STREAMER, { action: "add", broadcaster_name: "streamer", client_id: "testclientid0123456789abcdefgh", target_channel_name: " @RaidBuddy " }));
        assert.equal(answer.status, 200);
        assert.deepEqual(pick(answer.body.targets[0], { target_user_id: "3001", target_channel_name: "raidbuddy", is_live: 0 }),
          { target_user_id: "3001", target_channel_name: "raidbuddy", is_live: 0 });
      });

      test("adding the same channel again (a replayed request) changes nothing", async () => {
        const answer = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: "raidbuddy" }));
        assert.deepEqual(names(answer.body), ["raidbuddy"]);
      });

      const refusals = [
        ["a name that is no Twitch login", "ab-c", 400, "invalid_channel_name"],
        ["a channel Twitch does not know", "no_such_channel", 422, "channel_not_found"],
      ];
      for (const [title, name, status, reason] of refusals) {
        test(`refuses ${title}`, async () => {
          const answer = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: name }));
          assert.equal(answer.status, status);
          assert.equal(answer.body.reason, reason);
        });
      }

      test("Twitch unreachable while adding gives twitch_lookup_failed and adds nothing", async () => {
        twitch.failNext({ path: "/helix/users", status: 503 });
        const answer = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: "vipvictor" }));
        assert.equal(answer.status, 502);
        assert.equal(answer.body.reason, "twitch_lookup_failed");
      });

      test("the eleventh target is refused with max_targets_reached", async () => {
        for (const channel of EXTRA_CHANNELS.slice(0, 9)) {
          const added = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: channel.login }));
          assert.equal(added.status, 200);
        }
        const answer = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: "channel_10" }));
        assert.equal(answer.status, 422);
        assert.equal(answer.body.reason, "max_targets_reached");
      });

      test("removing answers the rest; removing a missing one is no error", async () => {
        const removed = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "remove", target_channel_name: "RAIDBUDDY" }));
        assert.equal(removed.body.targets.length, 9);
        assert.ok(!names(removed.body).includes("raidbuddy"));
        const again = await post(base, "/desktopRaidTargets.php", as(STREAMER, { action: "remove", target_channel_name: "raidbuddy" }));
        assert.equal(again.status, 200);
        assert.equal(again.body.targets.length, 9);
      });

      test("another user's list is their own", async () => {
        const answer = await post(base, "/desktopRaidTargets.php", as(MARIA, { action: "list" }));
        assert.deepEqual(answer.body.targets, []);
      });
    });

    describe("viewer bookmarks", () => {
      test("add answers the channel with its id and time; remove answers the rest", async () => {
        const added = await post(base, "/desktopViewerChannels.php",
          as(MARIA, { action: "add", client_id: "testclientid0123456789abcdefgh", channel_login: "@Streamer" }));
        assert.equal(added.status, 200);
        assert.equal(added.body.channels.length, 1);
        assert.deepEqual(pick(added.body.channels[0], { channel_id: "1000", channel_login: "streamer" }),
          { channel_id: "1000", channel_login: "streamer" });
        assert.match(added.body.channels[0].added_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
        const removed = await post(base, "/desktopViewerChannels.php", as(MARIA, { action: "remove", channel_login: "streamer" }));
        assert.deepEqual(removed.body, { ok: true, channels: [] });
      });

      test("the eleventh bookmark is refused and bad names never reach Twitch", async () => {
        for (const channel of EXTRA_CHANNELS.slice(0, 10)) {
          const added = await post(base, "/desktopViewerChannels.php", as(MARIA, { action: "add", channel_login: channel.login }));
          assert.equal(added.status, 200);
        }
        const full = await post(base, "/desktopViewerChannels.php", as(MARIA, { action: "add", channel_login: "raidbuddy" }));
        assert.equal(full.status, 422);
        assert.equal(full.body.reason, "max_channels_reached");
        const lookups = twitch.requests("GET", "/users").length;
        const bad = await post(base, "/desktopViewerChannels.php", as(MARIA, { action: "add", channel_login: "x'); --" }));
        assert.equal(bad.body.reason, "invalid_channel_name");
        assert.equal(twitch.requests("GET", "/users").length, lookups);
      });
    });

    describe("heartbeat, announcements and donation link", () => {
      let globalId, channelId;

      test("a heartbeat is answered without a donation link until the operator sets one", async () => {
        const answer = await post(base, "/desktopHeartbeat.php", heartbeat(STREAMER));
        assert.equal(answer.status, 200);
        assert.deepEqual(answer.body, { ok: true, announcements: [] });
      });

      test("the operator's announcements and link come back with the heartbeat", async () => {
        const made = await admin(database, "announce", "--title", "Maintenance", "--text", "Tonight <b>22:00</b>");
        assert.equal(made.code, 0, made.stderr);
        globalId = Number(made.stdout.trim());
        const targeted = await admin(database, "announce", "--text", "Only for you", "--channel", "1000");
        channelId = Number(targeted.stdout.trim());
        assert.equal((await admin(database, "set-donation-link", "https://example.org/donate")).code, 0);

        const own = await post(base, "/desktopHeartbeat.php", heartbeat(STREAMER));
        assert.equal(own.body.paypalLink, "https://example.org/donate");
        assert.deepEqual(own.body.announcements.map((a) => [a.id, a.title, a.text]),
          [[channelId, "", "Only for you"], [globalId, "Maintenance", "Tonight <b>22:00</b>"]]);
        const other = await post(base, "/desktopHeartbeat.php", heartbeat(MARIA));
        assert.deepEqual(other.body.announcements.map((a) => a.id), [globalId]);
      });

      test("a moderator's heartbeat names the moderated channel with their own token", async () => {
        const answer = await post(base, "/desktopHeartbeat.php", heartbeat(MARIA, "1000", "streamer"));
        assert.equal(answer.status, 200);
        assert.deepEqual(answer.body.announcements.map((a) => a.id), [channelId, globalId]);
      });

      test("a user acts for another channel only as the moderator target they set", async () => {
        // viewerval moderates nothing: every endpoint of the working channel refuses channel 1000,
        // and the refused heartbeat leaves no trace (the operator's announcements stay unseen).
        const attempts = [
          ["/desktopHeartbeat.php", heartbeat(VAL, "1000", "streamer")],
          ["/dismissDesktopAnnouncement.php", { ...as(VAL, { announcement_id: String(channelId) }), broadcaster_id: "1000" }],
          ["/localTtsVoiceSettings.php", { ...as(VAL, { action: "get" }), broadcaster_id: "1000" }],
          ["/localTtsSynthesize.php", { ...as(VAL, { text: "hello" }), broadcaster_id: "1000" }],
        ];
        for (const [endpoint, body] of attempts) {
          const answer = await post(base, endpoint, body);
          assert.deepEqual([endpoint, answer.status, answer.body.reason], [endpoint, 403, "channel_not_permitted"]);
          assert.equal(answer.body.announcements, undefined);
        }
        const installations = await admin(database, "list-installations", "--user", VAL.id);
        assert.deepEqual([installations.code, installations.stdout], [0, ""]);
      });

      test("dismissals are per user and idempotent", async () => {
        for (const id of [globalId, String(globalId)]) {
          const answer = await post(base, "/dismissDesktopAnnouncement.php", as(STREAMER, { announcement_id: id }));
          assert.deepEqual([answer.status, answer.body.ok], [200, true]);
        }
        const own = await post(base, "/desktopHeartbeat.php", heartbeat(STREAMER));
        assert.deepEqual(own.body.announcements.map((a) => a.id), [channelId]);
        const other = await post(base, "/desktopHeartbeat.php", heartbeat(MARIA));
        assert.deepEqual(other.body.announcements.map((a) => a.id), [globalId]);
      });

      test("an unknown announcement cannot be dismissed", async () => {
        const answer = await post(base, "/dismissDesktopAnnouncement.php", as(STREAMER, { announcement_id: "99999" }));
        assert.equal(answer.status, 404);
        assert.equal(typeof answer.body.error, "string");
      });

      test("a retired announcement and an emptied link leave the answers", async () => {
        assert.equal((await admin(database, "retire", String(globalId))).code, 0);
        assert.equal((await admin(database, "set-donation-link", "")).code, 0);
        const other = await post(base, "/desktopHeartbeat.php", heartbeat(MARIA));
        assert.deepEqual(other.body, { ok: true, announcements: [], paypalLink: "" });
      });

      test("the operator cannot set a link that runs script", async () => {
        const refused = await admin(database, "set-donation-link", "javascript:alert(1)");
        assert.equal(refused.code, 2);
      });

      const bad = [
        ["an installation hash that is not 64 hex digits", { installation_hash: "XYZ" }, "invalid_installation_hash"],
        ["a timestamp that is not whole seconds", { timestamp: "soon" }, "invalid_timestamp"],
        ["a missing client type", { client_type: undefined }, "missing_client_type"],
      ];
      for (const [title, change, reason] of bad) {
        test(`refuses ${title}`, async () => {
          const answer = await post(base, "/desktopHeartbeat.php", { ...heartbeat(STREAMER), ...change });
          assert.equal(answer.status, 400);
          assert.equal(answer.body.reason, reason);
        });
      }
    });

    describe("feedback", () => {
      const report = (members) => as(STREAMER, {
        broadcaster_name: "streamer", message: "The roster froze", feedback_type: "bug", app_version: "1.1.7",
        os_platform: "Mozilla/5.0", log_excerpt: "[auth] token renewed\n[eventsub] reconnect", ...members,
      });

      test("is stored with its log excerpt and listed for the operator", async () => {
        const answer = await post(base, "/submitDesktopFeedback.php", report({}));
        assert.deepEqual([answer.status, answer.body.ok], [200, true]);
        const listed = await admin(database, "list-feedback", "--limit", "5");
        const rows = listed.stdout.trim().split("\n").map((line) => JSON.parse(line));
        assert.deepEqual(pick(rows[0], { user_id: "1000", feedback_type: "bug", message: "The roster froze",
          log_excerpt: "[auth] token renewed\n[eventsub] reconnect" }),
        { user_id: "1000", feedback_type: "bug", message: "The roster froze", log_excerpt: "[auth] token renewed\n[eventsub] reconnect" });
      });

      const bad = [
        ["a blank message", { message: "   " }, 400, "missing_message"],
        ["a message over 5000 characters", { message: "é".repeat(5001) }, 400, "message_too_long"],
        ["an unknown type", { feedback_type: "praise" }, 400, "invalid_feedback_type"],
        ["another user's channel", { broadcaster_id: "2001" }, 422, "broadcaster_mismatch"],
      ];
      for (const [title, change, status, reason] of bad) {
        test(`refuses ${title} with an error text`, async () => {
          const answer = await post(base, "/submitDesktopFeedback.php", report(change));
          assert.equal(answer.status, status);
          assert.equal(answer.body.reason, reason);
          assert.equal(typeof answer.body.error, "string");
        });
      }

      test("5000 characters of two-byte text pass", async () => {
        const answer = await post(base, "/submitDesktopFeedback.php", report({ message: "é".repeat(5000) }));
        assert.equal(answer.status, 200);
      });

      test("a log excerpt over the limit keeps its newest part instead of being refused", async () => {
        const lines = Array.from({ length: 4000 }, (_, n) => `[tts] line ${n} é`).join("\n");
        const answer = await post(base, "/submitDesktopFeedback.php", { ...report({ log_excerpt: lines }), access_token: MARIA.token, broadcaster_id: MARIA.id });
        assert.equal(answer.status, 200);
        const [stored] = (await admin(database, "list-feedback", "--limit", "1")).stdout.trim().split("\n").map((line) => JSON.parse(line));
        assert.equal(stored.user_id, MARIA.id);
        assert.equal([...stored.log_excerpt].length, 64000);
        assert.ok(stored.log_excerpt.startsWith("[earlier lines cut]\n"));
        assert.ok(stored.log_excerpt.endsWith("[tts] line 3999 é"));
      });

      test("a user sends at most the day's number of reports; the refusal says when to try again", async () => {
        const fromVal = () => post(base, "/submitDesktopFeedback.php", { ...report({}), access_token: VAL.token, broadcaster_id: VAL.id });
        for (let n = 0; n < 4; n++) assert.equal((await fromVal()).status, 200);
        const refused = await fromVal();
        assert.deepEqual([refused.status, refused.body.reason], [429, "feedback_limit_reached"]);
        assert.ok(refused.body.retry_after > 86000 && refused.body.retry_after <= 86400, String(refused.body.retry_after));
      });

      test("text with a NUL character is refused on every database alike", async () => {
        for (const [endpoint, body] of [
          ["/submitDesktopFeedback.php", report({ message: "before\u0000after" })],
          ["/desktopHeartbeat.php", heartbeat(STREAMER, STREAMER.id, "stream\u0000er")],
          ["/desktopRaidTargets.php", as(STREAMER, { action: "add", target_channel_name: "abc\u0000def" })],
        ]) {
          const answer = await post(base, endpoint, body);
          assert.deepEqual([endpoint, answer.status, answer.body.reason], [endpoint, 400, "invalid_text"]);
        }
      });

      test("the operator purges feedback older than a number of days, and only that", async () => {
        const kept = await admin(database, "purge-feedback", "--older-than", "1");
        assert.deepEqual([kept.code, kept.stdout], [0, "0\n"]);
        await new Promise((resolve) => setTimeout(resolve, 1100));
        const purged = await admin(database, "purge-feedback", "--older-than", "0");
        assert.equal(purged.code, 0, purged.stderr);
        assert.ok(Number(purged.stdout) >= 2, purged.stdout);
        assert.equal((await admin(database, "list-feedback")).stdout, "");
        assert.equal((await admin(database, "purge-feedback", "--older-than", "soon")).code, 2);
      });
    });

    describe("one installation's records", () => {
      test("the operator lists them by user or by installation and deletes them", async () => {
        assert.equal((await post(base, "/desktopHeartbeat.php", heartbeat(STREAMER))).status, 200);
        const byUser = await admin(database, "list-installations", "--user", STREAMER.id);
        assert.equal(byUser.code, 0, byUser.stderr);
        const record = JSON.parse(byUser.stdout.trim().split("\n")[0]);
        assert.deepEqual([record.installation_hash, record.user_id, record.broadcaster_id], [HASH, STREAMER.id, STREAMER.id]);
        // The tests' users share one installation hash: it lists every user's record of it.
        const byInstallation = (await admin(database, "list-installations", "--installation", HASH)).stdout;
        assert.ok(byInstallation.includes(byUser.stdout), byInstallation);

        const deleted = await admin(database, "delete-installation", HASH);
        assert.equal(deleted.code, 0, deleted.stderr);
        assert.ok(Number(deleted.stdout) >= 1);
        assert.equal((await admin(database, "list-installations", "--installation", HASH)).stdout, "");
        assert.equal((await admin(database, "delete-installation", "not-a-hash")).code, 2);
      });

      test("the operator's figures count requests by endpoint and status, and invented paths as one", async () => {
        for (const path of ["/health", "/health", "/no-such-1", "/no-such-2"]) await request(base, path);
        const figures = await request(base, "/metrics");
        assert.equal(figures.status, 200);
        const text = figures.body.toString();
        assert.match(text, /^mirvak_requests_total\{endpoint="\/mvc\/health",method="GET",status="200"\} [2-9]\d*$/m);
        assert.match(text, /^mirvak_requests_total\{endpoint="other",method="GET",status="404"\} \d+$/m);
        assert.doesNotMatch(text, /no-such/);
        assert.match(text, /^mirvak_request_duration_seconds_bucket\{endpoint="\/mvc\/health",le="\+Inf"\} \d+$/m);
        for (const name of ["mirvak_connections_open", "mirvak_work_threads", "mirvak_identity_checks_total", "mirvak_identity_cached_tokens"])
          assert.match(text, new RegExp(`^${name} \\d+$`, "m"), name);
      });

      test("help needs no database", async () => {
        const help = await admin("postgresql://nobody@127.0.0.1:1/none", "help");
        assert.equal(help.code, 0);
        assert.match(help.stdout, /purge-feedback/);
      });
    });

    describe("voice settings", () => {
      test("lists espeak-ng voices and the default choice", async () => {
        const answer = await post(base, "/localTtsVoiceSettings.php", as(STREAMER, { action: "get" }));
        assert.equal(answer.status, 200);
        assert.ok(answer.body.voices.length > 50);
        for (const voice of answer.body.voices.slice(0, 5))
          assert.deepEqual(Object.keys(voice).sort(), ["gender", "id", "language", "variant"]);
        assert.ok(answer.body.voices.some((voice) => voice.id === answer.body.voiceId));
      });

      test("a saved voice is the user's for that channel only", async () => {
        const saved = await post(base, "/localTtsVoiceSettings.php", as(STREAMER, { action: "save", voice_id: "gmw/en+f3" }));
        assert.equal(saved.status, 200);
        const own = await post(base, "/localTtsVoiceSettings.php", as(STREAMER, { action: "get" }));
        assert.equal(own.body.voiceId, "gmw/en+f3");
        const moderator = await post(base, "/localTtsVoiceSettings.php", { ...as(MARIA, { action: "get" }), broadcaster_id: "1000" });
        assert.notEqual(moderator.body.voiceId, "gmw/en+f3");
      });

      test("a voice that is not offered is refused, whatever path it names", async () => {
        const answer = await post(base, "/localTtsVoiceSettings.php", as(STREAMER, { action: "save", voice_id: "../../../etc/passwd" }));
        assert.equal(answer.status, 400);
        assert.equal(answer.body.reason, "unknown_voice");
      });
    });

    describe("colour schemes", () => {
      const colours = { bgcolor: "#101010", buttoncolor: "#ff0000" };
      let savedId;

      test("the official list needs no token", async () => {
        const answer = await request(base, "/themesApi.php?official=1");
        assert.equal(answer.status, 200);
        assert.ok(answer.body.schemes.official.length >= 1);
        assert.equal(answer.body.schemes.official[0].nickname, "Ocean");
      });

      test("the catalog needs a bearer token", async () => {
        const answer = await request(base, "/themesApi.php");
        assert.equal(answer.status, 401);
        assert.equal(typeof answer.body.error, "string");
      });

      test("saving answers the whole catalog with the new scheme's id and upper-cased colours", async () => {
        const answer = await post(base, "/themesApi.php", { action: "save", nickname: " Mine ", ...colours }, bearer(STREAMER));
        assert.equal(answer.status, 200, JSON.stringify(answer.body));
        assert.equal(answer.body.schemes.personal.length, 1);
        const [scheme] = answer.body.schemes.personal;
        assert.deepEqual(pick(scheme, { nickname: "Mine", bgcolor: "#101010", buttoncolor: "#FF0000" }),
          { nickname: "Mine", bgcolor: "#101010", buttoncolor: "#FF0000" });
        assert.ok(answer.body.schemes.official.length >= 1);
        savedId = String(scheme.id);
      });

      test("editing by id replaces the scheme; another user cannot touch it", async () => {
        const edited = await post(base, "/themesApi.php", { action: "save", id: savedId, nickname: "Renamed", ...colours }, bearer(STREAMER));
        assert.deepEqual(edited.body.schemes.personal.map((s) => [String(s.id), s.nickname]), [[savedId, "Renamed"]]);
        const stolen = await post(base, "/themesApi.php", { action: "save", id: savedId, nickname: "Mine now" }, bearer(MARIA));
        assert.equal(stolen.status, 404);
        const deleted = await request(base, "/themesApi.php", {
          method: "DELETE", headers: { ...bearer(MARIA), "Content-Type": "application/json" }, body: JSON.stringify({ action: "delete", id: savedId }),
        });
        assert.equal(deleted.status, 404);
        const catalog = await request(base, "/themesApi.php", { headers: bearer(MARIA) });
        assert.deepEqual(catalog.body.schemes.personal, []);
      });

      const bad = [
        ["a colour that is not a hex colour", { nickname: "X", bgcolor: "#ab;}cd" }, "invalid_bgcolor"],
        ["an empty name", { nickname: "  " }, "missing_nickname"],
        ["a name over 32 characters", { nickname: "n".repeat(33) }, "nickname_too_long"],
      ];
      for (const [title, scheme, reason] of bad) {
        test(`refuses ${title}`, async () => {
          const answer = await post(base, "/themesApi.php", { action: "save", ...scheme }, bearer(STREAMER));
          assert.equal(answer.status, 400);
          assert.equal(answer.body.reason, reason);
        });
      }

      test("the owner deletes the scheme", async () => {
        const deleted = await request(base, "/themesApi.php", {
          method: "DELETE", headers: { ...bearer(STREAMER), "Content-Type": "application/json" }, body: JSON.stringify({ action: "delete", id: savedId }),
        });
        assert.deepEqual([deleted.status, deleted.body.ok], [200, true]);
        const catalog = await request(base, "/themesApi.php", { headers: bearer(STREAMER) });
        assert.deepEqual(catalog.body.schemes.personal, []);
      });
    });

    describe("every request is checked before it touches data", () => {
      const endpoints = ["/desktopRaidTargets.php", "/desktopViewerChannels.php", "/desktopAppMode.php", "/desktopHeartbeat.php",
        "/dismissDesktopAnnouncement.php", "/submitDesktopFeedback.php", "/localTtsVoiceSettings.php", "/localTtsSynthesize.php"];
      const cases = [
        ["no access token", { broadcaster_id: "1000", action: "list" }, 401, "missing_access_token"],
        ["a token Twitch does not know", { access_token: "forged", broadcaster_id: "1000", action: "list" }, 401, "invalid_token"],
        ["a body that is not JSON", "{\"access_token\": ", 400, "invalid_json"],
        ["a JSON array", "[1, 2]", 400, "invalid_json"],
        ["JSON nested too deeply", `{"a":${"[".repeat(40)}${"]".repeat(40)}}`, 400, "invalid_json"],
        ["a body over the size limit", { access_token: STREAMER.token, padding: "x".repeat(300 * 1024) }, 413, "payload_too_large"],
        ["a broadcaster id that is not a user id", { access_token: STREAMER.token, broadcaster_id: "1000 OR 1=1", action: "list" }, 400,
          "invalid_broadcaster_id"],
      ];
      for (const endpoint of endpoints) {
        test(`${endpoint} refuses bad requests with a reason`, async () => {
          for (const [title, body, status, reason] of cases) {
            // Feedback is taken without a token too (feedback.test.mjs): it goes on to its members.
            if (endpoint === "/submitDesktopFeedback.php" && title === "no access token") continue;
            const answer = await post(base, endpoint, body);
            assert.equal(answer.status, status, `${title}: ${JSON.stringify(answer.body)}`);
            assert.deepEqual([answer.body.ok, answer.body.reason], [false, reason], title);
          }
        });
      }

      test("the own-channel endpoints refuse another user's broadcaster id", async () => {
        for (const endpoint of ["/desktopRaidTargets.php", "/desktopViewerChannels.php", "/desktopAppMode.php"]) {
          const answer = await post(base, endpoint, { ...as(STREAMER, { action: "list" }), broadcaster_id: "2001" });
          assert.equal(answer.status, 422, endpoint);
          assert.equal(answer.body.reason, "broadcaster_mismatch");
        }
      });

      test("a checked token is trusted for a while: one validation for many requests", async () => {
        addUserWithToken(twitch, { id: "2004", login: "newbie_nick", token: "nick-token" });
        const validations = () => twitch.received.filter((r) => r.path === "/oauth2/validate").length;
        const before = validations();
        for (let i = 0; i < 5; i += 1)
          assert.equal((await post(base, "/desktopRaidTargets.php", { access_token: "nick-token", broadcaster_id: "2004", action: "list" })).status, 200);
        assert.equal(validations() - before, 1);
        assert.equal(twitch.received.at(-1).headers.authorization, "OAuth nick-token");
      });

      test("Twitch's identity service down answers 503 identity_unavailable", async () => {
        addUserWithToken(twitch, { id: "2002", login: "vipvictor", token: "victor-token" });
        twitch.failNext({ path: "/oauth2/validate", status: 503 });
        const answer = await post(base, "/desktopAppMode.php", { access_token: "victor-token", broadcaster_id: "2002", action: "get" });
        assert.equal(answer.status, 503);
        assert.equal(answer.body.reason, "identity_unavailable");
        const retried = await post(base, "/desktopAppMode.php", { access_token: "victor-token", broadcaster_id: "2002", action: "get" });
        assert.equal(retried.status, 200);
      });

      test("an unknown path answers 404 in the same JSON shape", async () => {
        const answer = await post(base, "/deleteEverything.php", {});
        assert.deepEqual([answer.status, answer.body.reason], [404, "not_found"]);
      });

      test("the app's origin gets CORS answers, other origins do not", async () => {
        const preflight = await request(base, "/desktopAppMode.php", {
          method: "OPTIONS", headers: { Origin: "app://localhost", "Access-Control-Request-Method": "POST" },
        });
        assert.equal(preflight.status, 204);
        assert.equal(preflight.headers.get("access-control-allow-origin"), "app://localhost");
        assert.match(preflight.headers.get("access-control-allow-headers"), /Authorization/);
        const stranger = await post(base, "/desktopAppMode.php", as(STREAMER, { action: "get" }), { Origin: "https://evil.example" });
        assert.equal(stranger.headers.get("access-control-allow-origin"), null);
      });
    });
  });
}

describe("per-token rate limit", () => {
  let twitch, service;
  before(async () => {
    twitch = await startFakeTwitch();
    service = await startService({ database: await freshDatabase("sqlite"), twitch, args: ["--rate-limit", "10"] });
  });
  after(async () => {
    await service?.stop();
    await twitch?.close();
  });

  test("a burst beyond the limit gets 429 rate_limited with a wait; other tokens are unaffected", async () => {
    const statuses = [];
    for (let i = 0; i < 11; i += 1)
      statuses.push((await post(service.baseUrl, "/desktopAppMode.php", as(STREAMER, { action: "get" }))).status);
    assert.deepEqual(statuses, [...Array(10).fill(200), 429]);
    const limited = await post(service.baseUrl, "/desktopAppMode.php", as(STREAMER, { action: "get" }));
    assert.equal(limited.body.reason, "rate_limited");
    assert.ok(limited.body.retry_after >= 1);
    addUserWithToken(twitch, MARIA);
    assert.equal((await post(service.baseUrl, "/desktopAppMode.php", as(MARIA, { action: "get" }))).status, 200);
  });
});

/** The members of `actual` named in `expected`, for comparing a subset. */
function pick(actual, expected) {
  return Object.fromEntries(Object.keys(expected).map((key) => [key, actual?.[key]]));
}
