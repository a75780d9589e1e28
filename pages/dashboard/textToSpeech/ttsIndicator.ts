// The text-to-speech chip in the chat dock's footer: hidden while speech is off, "TTS: ON"
// while on, filled with the speaker icon while a clip plays.

export type TtsIndicatorState = "off" | "on";

function chip(): HTMLElement | null {
  return document.getElementById("mirvak-tts-status");
}

export function setTtsIndicator(state: TtsIndicatorState): void {
  const element = chip();
  if (!element) return;
  const on = state === "on";
  element.classList.toggle("hidden", !on);
  element.classList.toggle("on", on);
  const text = element.querySelector(".mirvak-tts-status-text");
  if (text) text.textContent = on ? "TTS: ON" : "TTS: OFF";
}

export function setTtsSpeaking(speaking: boolean): void {
  chip()?.classList.toggle("speaking", speaking);
  document.getElementById("mirvak-tts-playing-icon")?.classList.toggle("hidden", !speaking);
}
