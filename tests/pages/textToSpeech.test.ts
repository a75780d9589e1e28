// Chat read aloud: which messages are spoken, the pacing of synthesis requests and of clips
// under a clock the test drives, the bound on waiting texts, the chip, and the voice list.
// Synthesis and voices come from the real product service; answers it never gives (a hostile
// voice list, no voices at all) from a scripted server.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { startFakeTwitch, type FakeTwitch } from "../fakes/twitch/fakeTwitch.mjs";
import type { ChatBatchEntry } from "../../pages/chatView/chatPipeline";
import { setClockForTests } from "../../pages/shell/clock";
import type { ChatMessageRow } from "../../pages/store/chatHistoryStore";
import { buildLogExcerpt, clearDiagnosticLogForTests } from "../../pages/store/diagnosticLog";
import { installServiceFetch } from "../../pages/serviceClient/serviceTransport";
import { AUDIO_QUEUE_LIMIT, createAudioQueue, type TtsPlayer } from "../../pages/dashboard/textToSpeech/audioQueue";
import { TEXT_QUEUE_LIMIT } from "../../pages/dashboard/textToSpeech/speechQueue";
import { createTextToSpeech, type TextToSpeech } from "../../pages/dashboard/textToSpeech/textToSpeechFeature";
import { byId, createFakeClock, installFakeHost, loadPage, removeFakeHost, settle, type FakeClock, type FakeHost } from "./pageFixtures";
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

const START_MS = 1_765_000_000_000;
// The service's own least time between two syntheses of one user, kept short so the tests
// wait little real time; the page's 3 s spacing is far above it.
const SERVICE_SPACING_MS = 200;
const TOKEN = "test-access-token";
const CHANNEL = "1000";

let host: FakeHost;
let clock: FakeClock;
let errors: string[];
let warnings: string[];
let sent: Array<{ path: string; text: unknown; at: number }>;

// An audio element that plays when told: the test ends each clip when it wants.
class FakePlayer implements TtsPlayer {
  src = "";
  played: Array<{ src: string; at: number }> = [];
  failNext: Error | null = null;
  private listeners: Record<string, Array<() => void>> = {};
  addEventListener(type: "ended" | "error", listener: () => void): void {
    (this.listeners[type] ??= []).push(listener);
  }
  play(): Promise<void> {
    const failure = this.failNext;
    this.failNext = null;
    if (failure) return Promise.reject(failure);
    this.played.push({ src: this.src, at: clock.clock.now() });
    return Promise.resolve();
  }
  finish(type: "ended" | "error" = "ended"): void {
    for (const listener of this.listeners[type] ?? []) listener();
  }
}

let player: FakePlayer;
let clips: Map<string, Blob>;
let revoked: string[];

function createFeature(): TextToSpeech {
  let next = 0;
  return createTextToSpeech({
    createPlayer: () => player,
    objectUrls: {
      create: (blob) => {
        const url = `blob:clip-${++next}`;
        clips.set(url, blob);
        return url;
      },
      revoke: (url) => void revoked.push(url),
    },
  });
}

const chatEvent = (text: unknown) => ({ message_id: `m-${Math.random()}`, chatter_user_name: "viewer", message: { text, fragments: [] } });
const chipClasses = () => [...byId("mirvak-tts-status").classList].filter((name) => name !== "mirvak-tts-status");
const iconShown = () => !byId("mirvak-tts-playing-icon").classList.contains("hidden");
// jsdom's Blob has no arrayBuffer(); its FileReader reads one.
const blobBytes = (blob: Blob | undefined) =>
  new Promise<Uint8Array>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob ?? new Blob());
  });
const realDelay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Lets the synthesis loop reach its next sleep on the test's clock (real requests take real
// time), then moves the clock on. The real wait also keeps the service's own spacing.
// Ends clip after clip as each starts, until `count` clips have played.
async function playThrough(count: number): Promise<void> {
  for (let n = 1; n <= count; n++) {
    await vi.waitFor(() => expect(player.played.length).toBeGreaterThanOrEqual(n), { timeout: 5000, interval: 5 });
    clock.advance(1000);
    player.finish();
  }
}

async function advanceWhenWaiting(ms: number): Promise<void> {
  await vi.waitFor(() => expect(clock.pending().length).toBeGreaterThan(0), { timeout: 5000, interval: 5 });
  await realDelay(SERVICE_SPACING_MS + 20);
  clock.advance(ms);
  await settle();
}

beforeEach(() => {
  loadPage("index.html");
  host = installFakeHost();
  clock = createFakeClock(START_MS);
  setClockForTests(clock.clock);
  clearDiagnosticLogForTests();
  player = new FakePlayer();
  clips = new Map();
  revoked = [];
  errors = [];
  warnings = [];
  sent = [];
  vi.spyOn(console, "error").mockImplementation((...parts: unknown[]) => void errors.push(parts.map(String).join(" ")));
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts.map(String).join(" ")));
  // Notes when each request left, on the test's clock, and sends it on unchanged.
  installServiceFetch(async (input, init) => {
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    sent.push({ path: new URL(input).pathname, text: body.text, at: clock.clock.now() - START_MS });
    return globalThis.fetch(input, init);
  });
});

afterEach(() => {
  installServiceFetch(null);
  setClockForTests(null);
  removeFakeHost();
});

afterAll(removeServiceScratch);

describe("which messages are spoken", () => {
  test("off: the chip is hidden and nothing is queued; on: the chip reads TTS: ON", () => {
    const tts = createFeature();
    tts.setTtsContext(TOKEN, CHANNEL);
    tts.setTtsEnabled(false);
    tts.speakChatMessage(chatEvent("hello"));
    expect(tts.waitingTexts()).toEqual([]);
    expect(sent).toEqual([]);
    expect(chipClasses()).toEqual(["hidden"]);

    tts.setTtsEnabled(true);
    expect(chipClasses()).toEqual(["on"]);
    expect(byId("mirvak-tts-status").textContent).toBe("TTS: ON 🔊");
    expect(iconShown()).toBe(false);

    tts.setTtsEnabled(false);
    expect(chipClasses()).toEqual(["hidden"]);
  });

  test.each([
    { title: "a command with !", text: "!song" },
    { title: "a command with /", text: "/me dances" },
    { title: "a command after blanks", text: "   !uptime" },
    { title: "blanks only", text: " \t  " },
    { title: "no text at all", text: undefined },
    { title: "text that is not a string", text: 42 },
  ])("$title is not spoken", ({ text }) => {
    const tts = createFeature();
    tts.setTtsContext(TOKEN, CHANNEL);
    tts.setTtsEnabled(true);
    tts.speakChatMessage(chatEvent(text));
    expect(sent).toEqual([]);
  });

  test("from the chat pipeline: only messages of the channel shown, and no notices", async () => {
    let publish: ((entries: readonly ChatBatchEntry[]) => unknown) | null = null;
    const tts = createTextToSpeech({
      createPlayer: () => player,
      objectUrls: { create: () => "blob:x", revoke: () => undefined },
      subscribeToChat: (handler) => void (publish = handler),
    });
    tts.registerChatMessageHandler();
    tts.setTtsContext(TOKEN, CHANNEL);
    tts.setTtsEnabled(true);
    const row = (text: string) => ({ id: 1, broadcaster_id: CHANNEL, text }) as ChatMessageRow;
    publish!([
      { kind: "message", row: row("left channel"), shown: false },
      { kind: "notice", text: "A moderator has banned viewer.", shown: true },
      { kind: "message", row: row("!command"), shown: true },
      { kind: "message", row: row("read me"), shown: true },
    ]);
    await vi.waitFor(() => expect(sent.map((request) => request.text)).toEqual(["read me"]), { timeout: 2000, interval: 5 });
    expect(tts.waitingTexts()).toEqual([]);
  });

  test("without a token or a channel nothing is queued", () => {
    const tts = createFeature();
    tts.setTtsEnabled(true);
    tts.speakChatMessage(chatEvent("before any channel"));
    tts.setTtsContext("", CHANNEL);
    tts.speakChatMessage(chatEvent("no token"));
    tts.setTtsContext(TOKEN, "");
    tts.speakChatMessage(chatEvent("no channel"));
    expect(sent).toEqual([]);
  });
});

describe("the audio queue", () => {
  function audioQueue(speaking: boolean[] = []) {
    let next = 0;
    return createAudioQueue({
      player: () => player,
      objectUrls: { create: () => `blob:clip-${++next}`, revoke: (url) => void revoked.push(url) },
      setSpeaking: (flag) => void speaking.push(flag),
    });
  }

  test("a clip of 300 ms holds the next until 700 ms after its start; a long clip does not", async () => {
    const queue = audioQueue();
    for (const n of [1, 2, 3]) queue.enqueueClip(new Uint8Array([n]).buffer);
    await settle();
    clock.advance(300);
    player.finish();
    // A second report of the same end (an error after "ended") must not skip a clip.
    player.finish("error");
    await settle();
    expect(player.played.map((play) => play.at - START_MS)).toEqual([0]);
    clock.advance(399);
    expect(player.played).toHaveLength(1);
    clock.advance(1);
    await settle();
    expect(player.played.map((play) => [play.src, play.at - START_MS])).toEqual([
      ["blob:clip-1", 0],
      ["blob:clip-2", 700],
    ]);
    // The URL of a finished clip is released when the next one takes the player.
    expect(revoked).toEqual(["blob:clip-1"]);

    clock.advance(2000);
    player.finish();
    await settle();
    expect(player.played.map((play) => play.at - START_MS)).toEqual([0, 700, 2700]);
    expect(queue.isPlaying()).toBe(true);
    clock.advance(800);
    player.finish();
    await settle();
    expect(queue.isPlaying()).toBe(false);
    expect(revoked).toEqual(["blob:clip-1", "blob:clip-2", "blob:clip-3"]);
  });

  test("a clip that cannot play is logged and skipped", async () => {
    const speaking: boolean[] = [];
    const queue = audioQueue(speaking);
    player.failNext = new Error("NotSupportedError: no decoder");
    queue.enqueueClip(new Uint8Array([1]).buffer);
    queue.enqueueClip(new Uint8Array([2]).buffer);
    await settle();
    expect(player.played.map((play) => play.src)).toEqual(["blob:clip-2"]);
    expect(errors).toEqual(["[TTS] Playback failed: Error: NotSupportedError: no decoder"]);
    expect(buildLogExcerpt()).toContain("[tts] Playback failed: NotSupportedError: no decoder");
    expect(speaking).toEqual([false, true]);
  });

  test(`at most ${AUDIO_QUEUE_LIMIT} clips wait; the oldest unplayed go first`, async () => {
    const blobs = new Map<string, Blob>();
    const queue = createAudioQueue({
      player: () => player,
      objectUrls: {
        create: (blob) => {
          const url = `blob:${blobs.size}`;
          blobs.set(url, blob);
          return url;
        },
        revoke: () => {},
      },
      setSpeaking: () => {},
    });
    for (let n = 0; n <= AUDIO_QUEUE_LIMIT + 2; n++) queue.enqueueClip(new Uint8Array([n]).buffer);
    await settle();
    expect(warnings).toHaveLength(2);
    await playThrough(AUDIO_QUEUE_LIMIT + 1);
    const playedBytes = await Promise.all(player.played.map(async (play) => (await blobBytes(blobs.get(play.src)))[0]));
    // Clip 0 was playing already; clips 1 and 2 were dropped.
    expect(playedBytes).toEqual([0, ...Array.from({ length: AUDIO_QUEUE_LIMIT }, (_, n) => n + 3)]);
  });
});

// Real requests take real time on top of the test's clock.
describe.skipIf(!serviceBinary)(
  `against the real service${serviceBinary ? "" : ` (skipped: ${SERVICE_SKIP_REASON})`}`,
  { timeout: 30_000 },
  () => {
    let twitch: FakeTwitch;
    let service: RunningService;

    beforeAll(async () => {
      twitch = await startFakeTwitch();
      service = await startService(twitch, ["--synthesis-spacing-ms", String(SERVICE_SPACING_MS)]);
    });

    afterAll(async () => {
      await service?.stop();
      await twitch?.close();
    });

    beforeEach(() => {
      host.host.build.serviceBaseUrl = service.baseUrl;
    });

    function speakingFeature(): TextToSpeech {
      const tts = createFeature();
      tts.setTtsContext(TOKEN, CHANNEL);
      tts.setTtsEnabled(true);
      return tts;
    }

    const synthesised = () => sent.filter((request) => request.path.endsWith("/localTtsSynthesize.php"));

    test("three messages arriving together are sent at 0, 3 and 6 s and their MP3 played in order", async () => {
      const tts = speakingFeature();
      // Keeps clear of the service's pacing left over from an earlier test.
      await realDelay(SERVICE_SPACING_MS + 20);
      for (const text of ["first message", "second message", "third message"]) tts.speakChatMessage(chatEvent(text));
      await vi.waitFor(() => expect(player.played).toHaveLength(1), { timeout: 5000 });
      expect(chipClasses()).toEqual(["on", "speaking"]);
      expect(iconShown()).toBe(true);
      await advanceWhenWaiting(2999);
      expect(synthesised()).toHaveLength(1);
      clock.advance(1);
      await advanceWhenWaiting(3000);
      await vi.waitFor(() => expect(synthesised()).toHaveLength(3), { timeout: 5000 });
      await playThrough(3);

      expect(synthesised().map(({ text, at }) => [text, at])).toEqual([
        ["first message", 0],
        ["second message", 3000],
        ["third message", 6000],
      ]);
      for (const blob of clips.values()) {
        expect(blob.type).toBe("audio/mpeg");
        const head = (await blobBytes(blob)).slice(0, 3);
        // An MPEG audio frame header, or the ID3 tag in front of one.
        const frameSync = head[0] === 0xff && ((head[1] ?? 0) & 0xe0) === 0xe0;
        expect(frameSync || String.fromCharCode(...head) === "ID3").toBe(true);
      }
      expect(player.played.map((play) => play.src)).toEqual(["blob:clip-1", "blob:clip-2", "blob:clip-3"]);
      expect(errors).toEqual([]);
    });

    test("a cooldown answer sends the same text again 3 s later, before the next text", async () => {
      const tts = speakingFeature();
      await realDelay(SERVICE_SPACING_MS + 20);
      // Another synthesis of this user just now: the service wants the page's first text later.
      const other = await fetch(`${service.baseUrl}/localTtsSynthesize.php`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ access_token: TOKEN, broadcaster_id: CHANNEL, text: "from elsewhere" }),
      });
      expect(other.status).toBe(200);
      tts.speakChatMessage(chatEvent("paced text"));
      tts.speakChatMessage(chatEvent("next text"));
      await advanceWhenWaiting(3000);
      await advanceWhenWaiting(3000);
      await playThrough(2);

      expect(synthesised().map(({ text, at }) => [text, at])).toEqual([
        ["paced text", 0],
        ["paced text", 3000],
        ["next text", 6000],
      ]);
      expect(errors).toEqual([]);
      expect(buildLogExcerpt()).toBe("");
    });

    test("a rejected text and an unreachable service are logged and dropped; the loop goes on", async () => {
      const tts = speakingFeature();
      await realDelay(SERVICE_SPACING_MS + 20);
      tts.speakChatMessage(chatEvent("x".repeat(501)));
      tts.speakChatMessage(chatEvent("fits"));
      await advanceWhenWaiting(3000);
      await vi.waitFor(() => expect(clips.size).toBe(1), { timeout: 5000 });
      expect(synthesised().map(({ at }) => at)).toEqual([0, 3000]);

      host.host.build.serviceBaseUrl = await deadAddress();
      clock.advance(3000);
      tts.speakChatMessage(chatEvent("nobody listens"));
      await vi.waitFor(() => expect(errors).toHaveLength(2), { timeout: 5000 });

      expect(errors[0]).toMatch(/^\[TTS\] Server rejected request: \[object Object\]$/);
      expect(errors[1]).toMatch(/^\[TTS\] Synthesis request failed: /);
      const log = buildLogExcerpt().split("\n");
      expect(log[0]).toMatch(/\[tts\] Server rejected request: text_too_long$/);
      expect(log[1]).toMatch(/\[tts\] Synthesis request failed: \S/);
      expect(log).toHaveLength(2);
    });

    test(`a chat faster than speech keeps at most ${TEXT_QUEUE_LIMIT} texts waiting, dropping the oldest`, async () => {
      const tts = speakingFeature();
      await realDelay(SERVICE_SPACING_MS + 20);
      const texts = Array.from({ length: TEXT_QUEUE_LIMIT + 6 }, (_, n) => `message ${n}`);
      for (const text of texts) tts.speakChatMessage(chatEvent(text));
      // The first went out at once; of the rest, the newest stay.
      expect(tts.waitingTexts()).toEqual(texts.slice(6));
      expect(warnings).toHaveLength(5);
      expect(warnings[0]).toBe("[TTS] Chat is faster than speech: dropped the 1 oldest unspoken message(s)");
      expect(buildLogExcerpt().split("\n")).toHaveLength(1);
      expect(buildLogExcerpt()).toContain(`[tts] Speech queue full: dropping the oldest unspoken messages beyond ${TEXT_QUEUE_LIMIT}`);

      await advanceWhenWaiting(3000);
      expect(synthesised().map(({ text }) => text)).toEqual(["message 0", "message 6"]);
      await playThrough(2);
    });

    test("the voice list comes grouped by runs with the chosen voice selected; a saved voice is kept", async () => {
      const tts = speakingFeature();
      const settings = await tts.fetchTtsVoiceSettings();
      expect(settings?.voices.length).toBeGreaterThan(3);
      const voices = settings?.voices ?? [];

      expect(await tts.saveTtsVoice("gmw/en+f3")).toBe(true);
      expect(await tts.saveTtsVoice("../../etc/passwd")).toBe(false);
      await tts.loadTtsVoices();

      const select = byId<HTMLSelectElement>("setting-tts-voice");
      expect(select.value).toBe("gmw/en+f3");
      // One group per run of one label, in the service's order.
      const runs: Array<{ label: string; ids: string[] }> = [];
      for (const voice of voices) {
        const label = `${voice.language} (${voice.variant})`;
        const last = runs.at(-1);
        if (last?.label === label) last.ids.push(voice.id);
        else runs.push({ label, ids: [voice.id] });
      }
      const groups = [...select.querySelectorAll("optgroup")].map((group) => ({
        label: group.label,
        ids: [...group.querySelectorAll("option")].map((option) => option.value),
      }));
      expect(groups).toEqual(runs);
      const chosen = voices.find((voice) => voice.id === "gmw/en+f3");
      expect(select.selectedOptions[0]?.textContent).toBe(`gmw/en+f3 - ${chosen?.gender}`);
    });
  },
);

describe("the voice list from answers the service never gives", () => {
  let scripted: ScriptedServer;

  beforeEach(async () => {
    scripted = await startScriptedServer();
    host.host.build.serviceBaseUrl = scripted.baseUrl;
  });

  afterEach(async () => {
    await scripted.close();
  });

  const hostile = "<img src=x onerror=alert(1)>";

  test("two English voices of one variant then a French one give two groups; hostile text stays text", async () => {
    scripted.answers.push({
      status: 200,
      body: JSON.stringify({
        ok: true,
        voiceId: "fr",
        voices: [
          { id: "en-1", language: "en", variant: "default", gender: "male" },
          { id: "en-2", language: "en", variant: "default", gender: hostile },
          { id: "fr", language: "fr", variant: "default", gender: "female" },
          { id: hostile, language: hostile, variant: "</optgroup>", gender: "neutral" },
        ],
      }),
    });
    const tts = createFeature();
    tts.setTtsContext(TOKEN, CHANNEL);
    await tts.loadTtsVoices();

    const select = byId<HTMLSelectElement>("setting-tts-voice");
    expect(
      [...select.querySelectorAll("optgroup")].map((group) => [group.label, [...group.children].map((option) => option.textContent)]),
    ).toEqual([
      ["en (default)", ["en-1 - male", `en-2 - ${hostile}`]],
      ["fr (default)", ["fr - female"]],
      [`${hostile} (</optgroup>)`, [`${hostile} - neutral`]],
    ]);
    expect(select.querySelector("img")).toBeNull();
    expect(select.value).toBe("fr");
    expect(scripted.received).toEqual([
      { path: "/mvc/localTtsVoiceSettings.php", body: { access_token: TOKEN, broadcaster_id: CHANNEL, action: "get" } },
    ]);
  });

  test.each([
    { title: "an empty list", answer: { status: 200, body: '{"ok":true,"voices":[],"voiceId":""}' }, shown: "No voices available" },
    { title: "ok false", answer: { status: 200, body: '{"ok":false,"voices":[]}' }, shown: "Connect with Twitch to load voices" },
    { title: "a refusal", answer: { status: 401, body: '{"reason":"invalid_token"}' }, shown: "Connect with Twitch to load voices" },
    { title: "a body that is not JSON", answer: { status: 200, body: "<html>" }, shown: "Connect with Twitch to load voices" },
  ])("$title gives the single option “$shown”", async ({ answer, shown }) => {
    scripted.answers.push(answer);
    const tts = createFeature();
    tts.setTtsContext(TOKEN, CHANNEL);
    await tts.loadTtsVoices();
    const select = byId<HTMLSelectElement>("setting-tts-voice");
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([["", shown]]);
  });

  test("without a connection nothing is asked and the select says so; saving fails", async () => {
    const tts = createFeature();
    expect(byId<HTMLSelectElement>("setting-tts-voice").textContent?.trim()).toBe("Loading voices...");
    await tts.loadTtsVoices();
    expect(byId<HTMLSelectElement>("setting-tts-voice").textContent).toBe("Connect with Twitch to load voices");
    expect(await tts.saveTtsVoice("fr")).toBe(false);
    expect(scripted.received).toEqual([]);
  });

  test("a network failure is logged and answers nothing", async () => {
    host.host.build.serviceBaseUrl = await deadAddress();
    const tts = createFeature();
    tts.setTtsContext(TOKEN, CHANNEL);
    expect(await tts.fetchTtsVoiceSettings()).toBeNull();
    expect(await tts.saveTtsVoice("fr")).toBe(false);
    expect(errors.map((line) => line.split(":")[0])).toEqual([
      "[TTS] Unable to fetch voice settings",
      "[TTS] Unable to save voice preference",
    ]);
  });
});
