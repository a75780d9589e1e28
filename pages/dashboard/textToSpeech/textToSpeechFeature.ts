// Chat read aloud on the dashboard page: every chat message of the working channel that is not
// a command is synthesised by the product service and played, one clip after the other. The
// user switches it on in the display settings and picks a voice, stored on the service per
// channel.

import type { ChatBatchEntry, ChatBatchHandler } from "../../chatView/chatPipeline";
import { onChatMessage, type EventSubEvent } from "../../twitch/eventSubHandlers";
import { createAudioQueue, type ObjectUrls, type TtsPlayer } from "./audioQueue";
import { createSpeechQueue } from "./speechQueue";
import { setTtsIndicator, setTtsSpeaking } from "./ttsIndicator";
import { fetchTtsVoiceSettings, saveTtsVoice, type TtsContext, type TtsVoiceSettings } from "./ttsRequests";
import { fillVoiceSelect } from "./voiceList";

export interface TextToSpeechOptions {
  // The one audio element every clip plays through; made on the first clip.
  createPlayer: () => TtsPlayer;
  objectUrls: ObjectUrls;
  // The chat pipeline's batches, as the dock shows them: a message delivered twice is spoken
  // once. Without it (a page with no dock) speech listens to EventSub itself.
  subscribeToChat?: (handler: ChatBatchHandler) => void;
}

export interface TextToSpeech {
  // Subscribes speech to the chat; call right after the chat dock registers its own handlers,
  // so speech follows what the dock shows.
  registerChatMessageHandler(): void;
  speakChatMessage(event: EventSubEvent): void;
  // The messages of a published batch that belong to the channel shown.
  speakChatBatch(entries: readonly ChatBatchEntry[]): void;
  setTtsContext(accessToken: string, channelId: string): void;
  setTtsEnabled(enabled: boolean): void;
  fetchTtsVoiceSettings(): Promise<TtsVoiceSettings | null>;
  saveTtsVoice(voiceId: string): Promise<boolean>;
  loadTtsVoices(): Promise<void>;
  // Texts not yet sent for synthesis, oldest first.
  waitingTexts(): readonly string[];
}

// Part of the page (hidden), so the element playing the speech can be found and watched.
function createPagePlayer(): TtsPlayer {
  const audio = document.createElement("audio");
  audio.id = "mirvak-tts-player";
  audio.className = "hidden";
  audio.preload = "auto";
  document.body.append(audio);
  return audio;
}

function defaultOptions(): TextToSpeechOptions {
  return {
    createPlayer: createPagePlayer,
    objectUrls: { create: (blob) => URL.createObjectURL(blob), revoke: (url) => URL.revokeObjectURL(url) },
  };
}

// Chat commands are for bots, not for listeners.
function isCommand(text: string): boolean {
  return text.startsWith("!") || text.startsWith("/");
}

function messageText(event: EventSubEvent): string {
  const message = event.message;
  if (typeof message !== "object" || message === null) return "";
  const text = (message as Record<string, unknown>).text;
  return typeof text === "string" ? text.trim() : "";
}

export function createTextToSpeech(overrides: Partial<TextToSpeechOptions> = {}): TextToSpeech {
  const options: TextToSpeechOptions = { ...defaultOptions(), ...overrides };
  let enabled = false;
  let context: TtsContext | null = null;
  // Counts voice list loads, so the answer of an older one cannot overwrite a newer one.
  let voiceLoads = 0;

  const audio = createAudioQueue({ player: options.createPlayer, objectUrls: options.objectUrls, setSpeaking: setTtsSpeaking });
  const speech = createSpeechQueue({ context: () => context, playClip: audio.enqueueClip });

  function speakText(value: string): void {
    if (!enabled || !context?.accessToken || !context.channelId) return;
    const text = value.trim();
    if (!text || isCommand(text)) return;
    speech.enqueueText(text);
  }

  function speakChatMessage(event: EventSubEvent): void {
    speakText(messageText(event));
  }

  function speakChatBatch(entries: readonly ChatBatchEntry[]): void {
    for (const entry of entries) if (entry.kind === "message" && entry.shown) speakText(entry.row.text);
  }

  function setTtsEnabled(flag: boolean): void {
    enabled = flag;
    setTtsIndicator(flag ? "on" : "off");
  }

  async function loadTtsVoices(): Promise<void> {
    const load = ++voiceLoads;
    const settings = await fetchTtsVoiceSettings(context);
    if (load === voiceLoads) fillVoiceSelect(settings);
  }

  return {
    registerChatMessageHandler: () => (options.subscribeToChat ? options.subscribeToChat(speakChatBatch) : onChatMessage(speakChatMessage)),
    speakChatMessage,
    speakChatBatch,
    setTtsContext: (accessToken, channelId) => void (context = { accessToken, channelId }),
    setTtsEnabled,
    fetchTtsVoiceSettings: () => fetchTtsVoiceSettings(context),
    saveTtsVoice: (voiceId) => saveTtsVoice(context, voiceId),
    loadTtsVoices,
    waitingTexts: speech.waitingTexts,
  };
}
