// Chat read aloud in the real window: with speech switched on in the stored display settings, a
// message pushed by the fake EventSub is synthesised by the real product service and played by
// the webview's media stack; the page's audio element reports playing and then ended, and the
// chip in the dock's footer shows that it speaks. A command is not spoken.
//
// CI has no sound card: scripts/with-test-session.sh gives GStreamer only its null sink.
//
//   scripts/with-test-session.sh node tests/e2e/text-to-speech.test.mjs   (through CTest, which
//   names the service binary)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startConnectedApp, startFakeTwitchForApp } from "./lib/connectedProfile.mjs";
import { waitForChatSubscriptions } from "./lib/chatDock.mjs";
import { startProductService } from "./lib/productService.mjs";
import { waitUntil } from "./lib/webdriver.mjs";

describe("text-to-speech in the real window", () => {
  /** @type {any} */ let twitch;
  /** @type {any} */ let service;
  /** @type {any} */ let app;

  before(async () => {
    twitch = await startFakeTwitchForApp();
    service = await startProductService(twitch);
    app = await startConnectedApp(twitch, {
      settings: { local_display_settings: JSON.stringify({ chatDockMode: "right", ttsEnabled: true }) },
    });
    await waitForChatSubscriptions(twitch);
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await twitch?.close();
  });

  /** The chip and the speaking icon as the user sees them. */
  const readChip = () =>
    app.session.execute(`
      const chip = document.getElementById("mirvak-tts-status");
      const icon = document.getElementById("mirvak-tts-playing-icon");
      return {
        shown: !chip.classList.contains("hidden") && getComputedStyle(chip).display !== "none",
        text: chip.querySelector(".mirvak-tts-status-text").textContent,
        speaking: chip.classList.contains("speaking") && !icon.classList.contains("hidden"),
      };`);

  test("the chip shows speech is on before anything is said", async () => {
    assert.deepEqual(await readChip(), { shown: true, text: "TTS: ON", speaking: false });
  });

  test("a chat message is synthesised by the service and played to its end; a command is not", async () => {
    // Media events do not bubble; listening in the capture phase sees them on any element of
    // the page, the speech player included.
    await app.session.execute(`
      window.__ttsEvents = [];
      for (const type of ["playing", "ended", "error"]) {
        document.addEventListener(type, (event) => {
          const media = event.target;
          if (media.id !== "mirvak-tts-player") return;
          window.__ttsEvents.push({
            type, at: performance.now(), duration: media.duration, position: media.currentTime,
            error: media.error ? media.error.code + " " + media.error.message : null,
          });
        }, true);
      }`);
    twitch.eventSub.sendNotification(
      "channel.chat.message",
      twitch.events.chatMessage({ chatterId: "2003", text: "!uptime", messageId: "tts-command" }),
    );
    twitch.eventSub.sendNotification(
      "channel.chat.message",
      twitch.events.chatMessage({ chatterId: "2003", text: "Hello everyone, welcome to the stream", messageId: "tts-1" }),
    );

    const readEvents = () => app.session.execute(`return window.__ttsEvents;`);
    const playing = await waitUntil(async () => ((await readEvents()).some((event) => event.type !== "ended") ? readEvents() : false), {
      timeoutMs: 20_000,
      intervalMs: 50,
      what: "the speech to start playing",
    });
    assert.equal(playing[0].type, "playing", `the player reported ${JSON.stringify(playing)}`);
    const chipWhileSpeaking = await readChip();
    await app.screenshot("speaking");

    const events = await waitUntil(
      async () => {
        const seen = await readEvents();
        return seen.some((event) => event.type === "ended") ? seen : false;
      },
      { timeoutMs: 20_000, what: "the speech to end" },
    );
    assert.deepEqual(
      events.map((event) => event.type),
      ["playing", "ended"],
    );
    // espeak-ng reads this sentence in about two seconds, and the sink keeps time: the clip
    // took about as long to play as it lasts.
    const [started, ended] = events;
    const playedSeconds = (ended.at - started.at) / 1000;
    assert.ok(ended.duration > 1 && ended.duration < 6, `the clip lasts ${ended.duration} s`);
    assert.ok(playedSeconds > ended.duration * 0.8, `a clip of ${ended.duration} s played in ${playedSeconds} s`);
    assert.deepEqual(chipWhileSpeaking, { shown: true, text: "TTS: ON", speaking: true });
    await waitUntil(async () => !(await readChip()).speaking, { timeoutMs: 5_000, what: "the speaking icon to go" });

    // Had the command been queued, it would be synthesised 3 s after the message and play then.
    await new Promise((resolve) => setTimeout(resolve, 4_000));
    assert.deepEqual(
      (await readEvents()).map((event) => event.type),
      ["playing", "ended"],
    );
    assert.doesNotMatch(app.output(), /\[TTS\]/);
  });
});
