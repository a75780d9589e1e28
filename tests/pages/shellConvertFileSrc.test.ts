import { describe, expect, test } from "vitest";
import { convertFileSrc } from "../../pages/shell/convertFileSrc";

const wallpapers = "/home/streamer/.local/share/com.mirvak.local/wallpapers";

describe("convertFileSrc", () => {
  test("an imported wallpaper becomes one encoded path segment on the asset origin", () => {
    expect(convertFileSrc(`${wallpapers}/wallpaper-1736000000000.png`)).toBe(
      "asset://localhost/%2Fhome%2Fstreamer%2F.local%2Fshare%2Fcom.mirvak.local%2Fwallpapers%2Fwallpaper-1736000000000.png",
    );
  });

  // The host cuts its request at "?" or "#" and decodes the rest once: whatever the file name
  // holds must survive that unchanged, and nothing may leak into the query or the fragment.
  test.each([
    { title: "spaces", name: "my wallpaper.png" },
    { title: "a hash and a question mark", name: "stream #1?.jpg" },
    { title: "a literal percent escape", name: "100%20off.webp" },
    { title: "a plus sign and an ampersand", name: "a+b&c=d.gif" },
    { title: "non-ASCII letters", name: "Übersicht 壁紙.avif" },
  ])("a file name with $title comes back whole from the address", ({ name }) => {
    const path = `${wallpapers}/${name}`;
    const url = new URL(convertFileSrc(path));
    expect(url.protocol).toBe("asset:");
    expect(url.host).toBe("localhost");
    expect(url.search).toBe("");
    expect(url.hash).toBe("");
    expect(decodeURIComponent(url.pathname.slice(1))).toBe(path);
  });
});
