// Links that leave the app go to the system browser through the opener, and only when they are
// web addresses: a `javascript:` or `file:` address arriving from outside must never be opened.

import { openUrl } from "../../shell/opener";

export function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

export async function openExternalLink(address: string): Promise<boolean> {
  if (!isWebAddress(address)) {
    console.warn("[Dashboard] Refusing to open a non-web address:", address);
    return false;
  }
  await openUrl(address);
  return true;
}

// One listener for every link of ours that opens a new browsing context: the webview would
// otherwise try to open it itself.
export function routeNewContextLinks(root: Document = document): void {
  root.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target.closest("a[target='_blank']") : null;
    if (!(target instanceof HTMLAnchorElement)) return;
    event.preventDefault();
    void openExternalLink(target.href).catch((error: unknown) => console.warn("[Dashboard] Opening the link failed:", error));
  });
}
