// The texts waiting to be synthesised and the one loop that works them off: at most one
// request in flight, request starts at least the spacing apart, a cooldown answer retried with
// the same text, anything else logged and dropped.

import { getClock } from "../../shell/clock";
import { appendDiagnosticLog } from "../../store/diagnosticLog";
import { requestSynthesis, type TtsContext } from "./ttsRequests";

export const REQUEST_SPACING_MS = 3000;
// At one request per spacing this is a minute of chat; in a faster chat the oldest unspoken
// texts are dropped, so speech stays about a minute behind at worst instead of hours.
export const TEXT_QUEUE_LIMIT = 20;

export interface SpeechQueueOptions {
  context: () => TtsContext | null;
  playClip: (bytes: ArrayBuffer) => void;
}

export interface SpeechQueue {
  enqueueText(text: string): void;
  // Texts still waiting, oldest first.
  waitingTexts(): readonly string[];
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => getClock().setTimeout(resolve, ms));
}

export function createSpeechQueue(options: SpeechQueueOptions): SpeechQueue {
  const texts: string[] = [];
  let running = false;
  let lastRequestStart = 0;
  // True while the queue has been overflowing; the diagnostic log gets one entry per episode
  // rather than one per dropped text, so a busy chat does not push everything else out of it.
  let overflowing = false;

  async function synthesise(text: string): Promise<void> {
    const context = options.context();
    if (!context?.accessToken || !context.channelId) {
      console.warn("[TTS] No Twitch token or channel to synthesise with; message dropped");
      return;
    }
    const outcome = await requestSynthesis(context, text);
    switch (outcome.kind) {
      case "audio":
        options.playClip(outcome.bytes);
        return;
      case "cooldown":
        texts.unshift(text);
        await sleep(REQUEST_SPACING_MS);
        return;
      case "rejected":
        console.error("[TTS] Server rejected request:", outcome.body);
        appendDiagnosticLog("tts", `Server rejected request: ${outcome.reason || "unknown reason"}`);
        return;
      case "failed":
        console.error("[TTS] Synthesis request failed:", outcome.error);
        appendDiagnosticLog("tts", `Synthesis request failed: ${outcome.error}`);
        return;
    }
  }

  async function runLoop(): Promise<void> {
    if (running) return;
    running = true;
    try {
      while (texts.length > 0) {
        const wait = REQUEST_SPACING_MS - (getClock().now() - lastRequestStart);
        if (wait > 0) await sleep(wait);
        const text = texts.shift();
        if (text === undefined) break;
        lastRequestStart = getClock().now();
        await synthesise(text);
      }
    } finally {
      running = false;
    }
  }

  function enqueueText(text: string): void {
    texts.push(text);
    if (texts.length > TEXT_QUEUE_LIMIT) {
      const dropped = texts.splice(0, texts.length - TEXT_QUEUE_LIMIT).length;
      console.warn(`[TTS] Chat is faster than speech: dropped the ${dropped} oldest unspoken message(s)`);
      if (!overflowing) appendDiagnosticLog("tts", `Speech queue full: dropping the oldest unspoken messages beyond ${TEXT_QUEUE_LIMIT}`);
      overflowing = true;
    } else if (texts.length < TEXT_QUEUE_LIMIT) {
      overflowing = false;
    }
    void runLoop().catch((error: unknown) => console.error("[TTS] Speech loop failed:", error));
  }

  return { enqueueText, waitingTexts: () => texts };
}
