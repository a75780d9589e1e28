// The short tone CLEAR LOCAL HISTORY plays: a quick check that this computer's sound reaches the user,
// the same sound the chat's speech comes out of.

const FREQUENCY_HZ = 880;
const START_GAIN = 0.2;
const END_GAIN = 0.001;
const LENGTH_S = 0.3;

export function playTestBeep(): void {
  try {
    const context = new AudioContext();
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = "sine";
    oscillator.frequency.value = FREQUENCY_HZ;
    gain.gain.setValueAtTime(START_GAIN, context.currentTime);
    gain.gain.exponentialRampToValueAtTime(END_GAIN, context.currentTime + LENGTH_S);
    oscillator.connect(gain);
    gain.connect(context.destination);
    // Every tone has a context of its own; it is let go as soon as the tone is over.
    oscillator.onended = () => void context.close().catch(() => undefined);
    oscillator.start(context.currentTime);
    oscillator.stop(context.currentTime + LENGTH_S);
  } catch (error) {
    console.error("[ChatDock] Test beep failed:", error);
  }
}
