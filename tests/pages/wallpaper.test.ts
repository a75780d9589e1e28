import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createDisplaySettings } from "../../pages/dashboard/displaySettings/displaySettingsFeature";
import { applyWallpaper, createWallpaper, wallpaperFileName } from "../../pages/dashboard/displaySettings/wallpaper";
import { pageState, resetPageState } from "../../pages/dashboard/page/pageState";
import { getSetting, setSetting } from "../../pages/store/settingsStore";
import { byId, loadPage } from "./pageFixtures";
import { closeTestStore, openTestStore, type SqliteHost } from "./storeFixtures";

const DATA = "/home/me/.local/share/com.mirvak.local/wallpapers";
const ASSET = "asset://localhost/";

const status = () => byId("wallpaper-status").textContent;
// The local file the body's background loads, decoded the way the host reads the address.
function shownFile(): string | null {
  const image = document.body.style.getPropertyValue("background-image");
  const address = /url\("([^"]*)"\)/.exec(image)?.[1];
  return address?.startsWith(ASSET) ? decodeURIComponent(address.slice(ASSET.length)) : null;
}
const background = () => document.body.style;

describe("applyWallpaper", () => {
  beforeEach(() => {
    loadPage("index.html");
    resetPageState();
  });

  test.each([
    { title: "a plain name", path: `${DATA}/wallpaper-1.png`, name: "wallpaper-1.png" },
    { title: "a name written with backslashes", path: "C:\\Users\\me\\wallpapers\\wallpaper-2.jpg", name: "wallpaper-2.jpg" },
    {
      title: "quotes, parentheses and a semicolon stay inside the url",
      path: `${DATA}/a") ; color: red; background: url("x'(1).png`,
      name: `a") ; color: red; background: url("x'(1).png`,
    },
    {
      title: "markup in the name is shown as text",
      path: `${DATA}/<img src=x onerror=alert(1)>.png`,
      name: "<img src=x onerror=alert(1)>.png",
    },
  ])("$title", ({ path, name }) => {
    applyWallpaper(path, "left");
    expect(pageState.wallpaperPath).toBe(path);
    expect(status()).toBe(`Selected: ${name}`);
    expect(byId("wallpaper-status").children).toHaveLength(0);
    const image = background().getPropertyValue("background-image");
    expect(image).toContain("rgba(17, 21, 30, 0.68)");
    expect(shownFile()).toBe(path);
    expect(background().getPropertyValue("background-size")).toBe("cover");
    expect(background().getPropertyValue("background-attachment")).toBe("fixed");
    expect(background().getPropertyValue("background-position")).toBe("left");
    // Nothing of the name became a declaration of its own.
    expect(background().getPropertyValue("color")).toBe("");
  });

  test("an empty path brings the stylesheet's background back and keeps the position", () => {
    applyWallpaper(`${DATA}/wallpaper-1.png`, "left");
    applyWallpaper("", "right");
    expect(pageState.wallpaperPath).toBe("");
    expect(status()).toBe("No local image selected.");
    for (const property of ["background-image", "background-size", "background-attachment"]) {
      expect(background().getPropertyValue(property)).toBe("");
    }
    expect(background().getPropertyValue("background-position")).toBe("right");
  });

  test("the file name is the text after the last slash or backslash", () => {
    expect(wallpaperFileName("/a\\b/c.png")).toBe("c.png");
    expect(wallpaperFileName("a/b\\c.png")).toBe("c.png");
    expect(wallpaperFileName("c.png")).toBe("c.png");
  });
});

describe("choosing and removing the wallpaper", () => {
  let host: SqliteHost;
  let dialogAnswer: unknown;
  let copies: number;

  beforeEach(async () => {
    host = (await openTestStore("open"))!;
    loadPage("index.html");
    resetPageState();
    dialogAnswer = "/home/me/Pictures/sunset (1).PNG";
    copies = 0;
    host.handlers["dialog.open"] = () => dialogAnswer;
    // Like the host: only image extensions, a fresh copy in the data folder every time.
    host.handlers["copy_wallpaper"] = ({ sourcePath }) => {
      const extension = String(sourcePath).split(".").pop()?.toLowerCase();
      if (!extension || !["png", "jpg"].includes(extension)) throw new Error("Wallpaper must be an image file.");
      return `${DATA}/wallpaper-${1_700_000_000_000 + ++copies}.${extension}`;
    };
  });

  afterEach(() => closeTestStore());

  function build() {
    const displaySettings = createDisplaySettings({ applyWallpaper });
    return { displaySettings, wallpaper: createWallpaper({ storeDisplaySettingsForm: displaySettings.storeDisplaySettingsForm }) };
  }

  const stored = async () => JSON.parse(await getSetting("local_display_settings", "{}")) as Record<string, unknown>;

  test("a chosen image is copied, stored with the whole form and shown", async () => {
    const { wallpaper } = build();
    byId<HTMLSelectElement>("setting-background-position").value = "right";
    byId<HTMLSelectElement>("setting-font-size").value = "16";
    await wallpaper.pickWallpaper();

    const copy = `${DATA}/wallpaper-1700000000001.png`;
    expect(host.calls.filter(({ cmd }) => !cmd.startsWith("sql.")).map(({ cmd, args }) => [cmd, args])).toEqual([
      [
        "dialog.open",
        {
          filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "avif", "bmp"] }],
          multiple: false,
          directory: false,
        },
      ],
      ["copy_wallpaper", { sourcePath: "/home/me/Pictures/sunset (1).PNG" }],
    ]);
    expect(await stored()).toMatchObject({ wallpaperPath: copy, backgroundPosition: "right", fontSize: "16" });
    expect(status()).toBe("Selected: wallpaper-1700000000001.png");
    expect(shownFile()).toBe(copy);
    expect(background().getPropertyValue("background-position")).toBe("right");
  });

  test.each([
    { title: "cancelling", answer: null },
    { title: "several paths", answer: ["/a.png", "/b.png"] },
  ])("$title copies and stores nothing", async ({ answer }) => {
    const { wallpaper } = build();
    dialogAnswer = answer;
    await wallpaper.pickWallpaper();
    expect(copies).toBe(0);
    expect(await getSetting("local_display_settings", "")).toBe("");
    expect(status()).toBe("No local image selected.");
  });

  test("a refused copy is logged, named in the status and keeps the previous wallpaper", async () => {
    const { wallpaper } = build();
    await wallpaper.pickWallpaper();
    const before = await getSetting("local_display_settings", "");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    dialogAnswer = "/home/me/Pictures/scan.tiff";
    await wallpaper.pickWallpaper();
    expect(warn).toHaveBeenCalledWith(
      "[Wallpaper] Unable to select local image:",
      expect.objectContaining({ message: "Wallpaper must be an image file." }),
    );
    expect(status()).toBe("Unable to load selected image.");
    expect(await getSetting("local_display_settings", "")).toBe(before);
    expect(pageState.wallpaperPath).toBe(`${DATA}/wallpaper-1700000000001.png`);
    expect(shownFile()).toBe(`${DATA}/wallpaper-1700000000001.png`);
  });

  test("a dialog the host cannot show ends in the same status", async () => {
    const { wallpaper } = build();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    host.handlers["dialog.open"] = () => {
      throw new Error("The file dialog is not available in this build");
    };
    await wallpaper.pickWallpaper();
    expect(status()).toBe("Unable to load selected image.");
    expect(copies).toBe(0);
  });

  test("a second press while the dialog is open opens no second dialog", async () => {
    const { wallpaper } = build();
    let close: (path: unknown) => void = () => {};
    host.handlers["dialog.open"] = () => new Promise((resolve) => (close = resolve));
    const first = wallpaper.pickWallpaper();
    await wallpaper.pickWallpaper();
    close(`/home/me/one.jpg`);
    await first;
    expect(host.calls.filter(({ cmd }) => cmd === "dialog.open")).toHaveLength(1);
    expect(copies).toBe(1);
  });

  test("REMOVE stores the form without the wallpaper and the next start shows none", async () => {
    const { wallpaper } = build();
    await wallpaper.pickWallpaper();
    byId<HTMLSelectElement>("setting-columns").value = "single";
    await wallpaper.removeWallpaper();
    expect(await stored()).toMatchObject({ wallpaperPath: "", columns: "single" });
    expect(status()).toBe("No local image selected.");
    expect(shownFile()).toBe(null);

    loadPage("index.html");
    resetPageState();
    await build().displaySettings.loadDisplaySettings();
    expect(status()).toBe("No local image selected.");
  });

  test("a stored wallpaper is shown again at the next start", async () => {
    await setSetting("local_display_settings", JSON.stringify({ wallpaperPath: `${DATA}/wallpaper-5.jpg`, backgroundPosition: "left" }));
    await build().displaySettings.loadDisplaySettings();
    expect(status()).toBe("Selected: wallpaper-5.jpg");
    expect(pageState.wallpaperPath).toBe(`${DATA}/wallpaper-5.jpg`);
    expect(shownFile()).toBe(`${DATA}/wallpaper-5.jpg`);
    expect(background().getPropertyValue("background-position")).toBe("left");
  });
});
