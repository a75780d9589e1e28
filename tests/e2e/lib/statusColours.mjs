// The colours the header's status texts are drawn in, beside the scheme's success and offline
// colours resolved the same way, for checking that no state is drawn in the other's colour.

/** @param {{ execute: (script: string) => Promise<any> }} session */
export function readStatusColours(session) {
  return session.execute(`
    const colourOf = (value) => {
      const probe = document.createElement("span");
      probe.style.color = value;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    };
    return {
      stream: getComputedStyle(document.getElementById("stat-stream-status")).color,
      chat: getComputedStyle(document.getElementById("chat-connection-status")).color,
      offline: colourOf("var(--offline-color)"),
      success: colourOf("var(--success-color)"),
    };`);
}
