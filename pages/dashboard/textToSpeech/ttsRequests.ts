// The two speech endpoints of the product service: the voice settings of the working channel
// (read and save) and the synthesis of one text. Neither goes through the service queue nor
// has a time limit of its own: a voice or a clip is only worth having now.

import { errorMessage } from "../../shell/errorMessage";
import { isOkStatus, postJsonInit, readJsonObject, serviceEndpoint, serviceFetch } from "../../serviceClient/serviceTransport";

export interface TtsContext {
  accessToken: string;
  channelId: string;
}

export interface TtsVoice {
  id: string;
  language: string;
  variant: string;
  gender: string;
}

export interface TtsVoiceSettings {
  voices: TtsVoice[];
  voiceId: string;
}

export type SynthesisOutcome =
  | { kind: "audio"; bytes: ArrayBuffer }
  | { kind: "cooldown" }
  | { kind: "rejected"; body: Record<string, unknown>; reason: string }
  | { kind: "failed"; error: string };

export const COOLDOWN_REASON = "cooldown_active";

function hasContext(context: TtsContext | null): context is TtsContext {
  return Boolean(context?.accessToken && context.channelId);
}

const asText = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

function voiceFrom(value: unknown): TtsVoice | null {
  if (typeof value !== "object" || value === null) return null;
  const voice = value as Record<string, unknown>;
  const id = asText(voice.id);
  if (!id) return null;
  return { id, language: asText(voice.language), variant: asText(voice.variant), gender: asText(voice.gender) };
}

function postVoiceSettings(context: TtsContext, members: Record<string, string>): Promise<Response> {
  const body = { access_token: context.accessToken, broadcaster_id: context.channelId, ...members };
  return serviceFetch()(serviceEndpoint("/localTtsVoiceSettings.php"), postJsonInit(body));
}

export async function fetchTtsVoiceSettings(context: TtsContext | null): Promise<TtsVoiceSettings | null> {
  if (!hasContext(context)) return null;
  try {
    const response = await postVoiceSettings(context, { action: "get" });
    if (!isOkStatus(response.status)) return null;
    const answer = await readJsonObject(response);
    if (answer.ok !== true) return null;
    const voices = Array.isArray(answer.voices) ? answer.voices.map(voiceFrom).filter((voice) => voice !== null) : [];
    return { voices, voiceId: asText(answer.voiceId) };
  } catch (error) {
    console.error("[TTS] Unable to fetch voice settings:", error);
    return null;
  }
}

export async function saveTtsVoice(context: TtsContext | null, voiceId: string): Promise<boolean> {
  if (!hasContext(context)) return false;
  try {
    const response = await postVoiceSettings(context, { action: "save", voice_id: voiceId });
    if (!isOkStatus(response.status)) return false;
    return (await readJsonObject(response)).ok === true;
  } catch (error) {
    console.error("[TTS] Unable to save voice preference:", error);
    return false;
  }
}

export async function requestSynthesis(context: TtsContext, text: string): Promise<SynthesisOutcome> {
  try {
    const body = { access_token: context.accessToken, broadcaster_id: context.channelId, text };
    const response = await serviceFetch()(serviceEndpoint("/localTtsSynthesize.php"), postJsonInit(body));
    if (isOkStatus(response.status)) return { kind: "audio", bytes: await response.arrayBuffer() };
    const answer = await readJsonObject(response);
    if (answer.reason === COOLDOWN_REASON) return { kind: "cooldown" };
    return { kind: "rejected", body: answer, reason: asText(answer.reason) };
  } catch (error) {
    return { kind: "failed", error: errorMessage(error) };
  }
}
