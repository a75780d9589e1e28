// Plays synthesised clips one after the other through one reused audio element. A clip that
// ends very soon after it began still takes its minimum slot, so short words do not run into
// each other.

import { getClock } from "../../shell/clock";
import { errorMessage } from "../../shell/errorMessage";
import { appendDiagnosticLog } from "../../store/diagnosticLog";

export const MINIMUM_CLIP_SLOT_MS = 700;
export const CLIP_TYPE = "audio/mpeg";
// Clips come at most one per request spacing but may each last far longer (a long message is
// many seconds of speech), so waiting clips are bounded too; the oldest unplayed go first.
export const AUDIO_QUEUE_LIMIT = 10;

// The part of an audio element the queue uses; the real page passes an <audio>.
export interface TtsPlayer {
  src: string;
  play(): Promise<void> | void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
}

export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}

export interface AudioQueueOptions {
  player: () => TtsPlayer;
  objectUrls: ObjectUrls;
  setSpeaking: (speaking: boolean) => void;
}

export interface AudioQueue {
  enqueueClip(bytes: ArrayBuffer): void;
  isPlaying(): boolean;
}

export function createAudioQueue(options: AudioQueueOptions): AudioQueue {
  const clips: ArrayBuffer[] = [];
  let playing = false;
  let playStart = 0;
  let clipUrl: string | null = null;
  let boundPlayer: TtsPlayer | null = null;
  // Set once the current clip is over, so a second report of its end (an error after "ended",
  // or the rejected play() after "error") does not skip the clip after it.
  let clipDone = true;

  function player(): TtsPlayer {
    if (!boundPlayer) {
      boundPlayer = options.player();
      boundPlayer.addEventListener("ended", clipFinished);
      boundPlayer.addEventListener("error", clipFinished);
    }
    return boundPlayer;
  }

  function releaseClipUrl(): void {
    if (clipUrl !== null) options.objectUrls.revoke(clipUrl);
    clipUrl = null;
  }

  function playbackFailed(error: unknown): void {
    clipDone = true;
    const message = errorMessage(error);
    console.error("[TTS] Playback failed:", error);
    appendDiagnosticLog("tts", `Playback failed: ${message}`);
    options.setSpeaking(false);
    playNext();
  }

  function playNext(): void {
    releaseClipUrl();
    const bytes = clips.shift();
    if (!bytes) {
      playing = false;
      options.setSpeaking(false);
      return;
    }
    playing = true;
    clipDone = false;
    const audio = player();
    clipUrl = options.objectUrls.create(new Blob([bytes], { type: CLIP_TYPE }));
    audio.src = clipUrl;
    let started: Promise<void> | void;
    try {
      started = audio.play();
    } catch (error) {
      playbackFailed(error);
      return;
    }
    void Promise.resolve(started).then(
      () => {
        if (clipDone) return;
        playStart = getClock().now();
        options.setSpeaking(true);
      },
      (error: unknown) => {
        if (!clipDone) playbackFailed(error);
      },
    );
  }

  function clipFinished(): void {
    if (!playing || clipDone) return;
    clipDone = true;
    const remaining = MINIMUM_CLIP_SLOT_MS - (getClock().now() - playStart);
    const next = () => {
      options.setSpeaking(false);
      playNext();
    };
    if (remaining > 0) getClock().setTimeout(next, remaining);
    else next();
  }

  function enqueueClip(bytes: ArrayBuffer): void {
    clips.push(bytes);
    if (clips.length > AUDIO_QUEUE_LIMIT) {
      const dropped = clips.splice(0, clips.length - AUDIO_QUEUE_LIMIT).length;
      console.warn(`[TTS] Too much speech waiting to be played: dropped the ${dropped} oldest clip(s)`);
    }
    if (!playing) playNext();
  }

  return { enqueueClip, isPlaying: () => playing };
}
