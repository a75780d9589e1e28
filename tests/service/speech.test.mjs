// One synthesis end to end: the answer is MP3 that a real decoder reads as speech of a
// plausible length, in the voice the user chose; pacing and limits answer the reasons the
// dashboard reacts to.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { startFakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import { freshDatabase, post, scratchDir, startService } from "./harness.mjs";

const run = promisify(execFile);
const body = (members) => ({ access_token: "test-access-token", broadcaster_id: "1000", ...members });

/** Decodes MP3 bytes with mpg123 into raw 16-bit mono PCM; answers its duration in seconds. */
async function decodedSeconds(mp3) {
  const dir = scratchDir();
  const input = path.join(dir, "speech.mp3");
  writeFileSync(input, mp3);
  const { stderr } = await run("mpg123", ["-v", "-m", "-s", input], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 })
    .then(({ stdout, stderr }) => ({ stdout, stderr: stderr.toString() }));
  const rate = Number(stderr.match(/MPEG [\d.]+ L III \S+ (\d+) (?:mono|stereo)/)?.[1]);
  const { stdout } = await run("mpg123", ["-q", "-m", "-s", input], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  assert.ok(rate > 0, `mpg123 found no MPEG audio: ${stderr}`);
  return stdout.length / 2 / rate;
}

describe("speech synthesis", () => {
  let twitch, service;
  before(async () => {
    twitch = await startFakeTwitch();
    service = await startService({ database: await freshDatabase("sqlite"), twitch, args: ["--synthesis-spacing-ms", "1500"] });
  });
  after(async () => {
    await service?.stop();
    await twitch?.close();
  });

  test("answers decodable MP3 whose length follows the text", async () => {
    const short = await post(service.baseUrl, "/localTtsSynthesize.php", body({ text: "Hello chat" }));
    assert.equal(short.status, 200);
    assert.equal(short.headers.get("content-type"), "audio/mpeg");
    const shortSeconds = await decodedSeconds(short.body);
    assert.ok(shortSeconds > 0.3 && shortSeconds < 3, `"Hello chat" lasted ${shortSeconds}s`);

    await new Promise((resolve) => setTimeout(resolve, 1600));
    const long = await post(service.baseUrl, "/localTtsSynthesize.php",
      body({ text: "Thanks for the raid everyone, welcome in and enjoy the stream tonight" }));
    assert.equal(long.status, 200);
    assert.ok(await decodedSeconds(long.body) > shortSeconds * 2);
  });

  test("a second text sooner than the spacing gets cooldown_active, a voice change changes the sound", async () => {
    await new Promise((resolve) => setTimeout(resolve, 1600));
    const first = await post(service.baseUrl, "/localTtsSynthesize.php", body({ text: "One two three" }));
    const paced = await post(service.baseUrl, "/localTtsSynthesize.php", body({ text: "One two three" }));
    assert.equal(paced.status, 429);
    assert.equal(paced.body.reason, "cooldown_active");

    assert.equal((await post(service.baseUrl, "/localTtsVoiceSettings.php", body({ action: "save", voice_id: "gmw/en+f3" }))).status, 200);
    await new Promise((resolve) => setTimeout(resolve, 1600));
    const female = await post(service.baseUrl, "/localTtsSynthesize.php", body({ text: "One two three" }));
    assert.equal(female.status, 200);
    assert.notDeepEqual(female.body, first.body);
  });

  test("a chat message of Twitch's full 500 characters is spoken", async () => {
    await new Promise((resolve) => setTimeout(resolve, 1600));
    const longest = await post(service.baseUrl, "/localTtsSynthesize.php", body({ text: "word ".repeat(100).slice(0, 500) }));
    assert.equal(longest.status, 200);
  });

  const refusals = [
    ["blank text", { text: "   " }, "missing_text"],
    ["text over Twitch's 500 characters", { text: "a".repeat(501) }, "text_too_long"],
  ];
  for (const [title, members, reason] of refusals) {
    test(`refuses ${title} with a JSON reason`, async () => {
      const answer = await post(service.baseUrl, "/localTtsSynthesize.php", body(members));
      assert.equal(answer.status, 400);
      assert.equal(answer.body.reason, reason);
    });
  }
});
