// The dashboard's wallpaper: a local image the user picks, copied by the host into the data
// folder's `wallpapers` folder (the only place the page may load local files from) and shown
// behind the panels under a dimming gradient. The path is stored in the display settings record
// like every other display setting; choosing or removing it stores the whole form.

import { invoke } from "../../shell/bridge";
import { convertFileSrc } from "../../shell/convertFileSrc";
import { openFileDialog } from "../../shell/dialog";
import { pageState } from "../page/pageState";
import type { DisplaySettings } from "./displaySettingsRecord";

export const WALLPAPER_STATUS_ID = "wallpaper-status";
export const NO_WALLPAPER_TEXT = "No local image selected.";
export const COPYING_WALLPAPER_TEXT = "Copying local image...";
export const WALLPAPER_FAILED_TEXT = "Unable to load selected image.";

export const WALLPAPER_FILTERS = [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "avif", "bmp"] }];

// Keeps the panels readable over a bright image.
const DIMMING_GRADIENT = "linear-gradient(rgba(17, 21, 30, 0.68), rgba(17, 21, 30, 0.78))";

// The text after the last slash or backslash: a path written on either kind of system.
export function wallpaperFileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// A CSS url() for the address: the characters that percent-encoding leaves alone but CSS reads
// ("(", ")", "'", "!", "*") are percent-encoded too, and backslashes, quotes and line breaks are
// escaped in the string, so no file name can end the url and add declarations of its own.
export function cssUrl(address: string): string {
  const encoded = address.replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  const quoted = encoded.replace(/[\\"\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${quoted}")`;
}

function showWallpaperStatus(text: string): void {
  const status = document.getElementById(WALLPAPER_STATUS_ID);
  if (status) status.textContent = text;
}

// Shows `path` (a copy in the wallpapers folder) behind the dashboard, or the stylesheet's own
// background when it is empty; `position` anchors it either way.
export function applyWallpaper(path: string, position: string): void {
  pageState.wallpaperPath = path;
  const style = document.body.style;
  if (path) {
    showWallpaperStatus(`Selected: ${wallpaperFileName(path)}`);
    style.setProperty("background-image", `${DIMMING_GRADIENT}, ${cssUrl(convertFileSrc(path))}`);
    style.setProperty("background-size", "cover");
    style.setProperty("background-attachment", "fixed");
  } else {
    showWallpaperStatus(NO_WALLPAPER_TEXT);
    style.removeProperty("background-image");
    style.removeProperty("background-size");
    style.removeProperty("background-attachment");
  }
  style.setProperty("background-position", position);
}

export interface WallpaperHandOver {
  // Stores the SETTINGS form's record with these changes and applies it (which shows the
  // wallpaper through applyWallpaper).
  storeDisplaySettingsForm: (changes: Partial<DisplaySettings>) => Promise<unknown>;
}

export interface WallpaperFeature {
  pickWallpaper(): Promise<void>;
  removeWallpaper(): Promise<void>;
}

export function createWallpaper(handOver: WallpaperHandOver): WallpaperFeature {
  // One dialog at a time: a second press while the first pick is still running does nothing.
  let picking = false;

  async function pickWallpaper(): Promise<void> {
    if (picking) return;
    picking = true;
    try {
      const chosen = await openFileDialog({ filters: WALLPAPER_FILTERS, multiple: false, directory: false });
      if (typeof chosen !== "string" || !chosen) return;
      showWallpaperStatus(COPYING_WALLPAPER_TEXT);
      const copy = await invoke<unknown>("copy_wallpaper", { sourcePath: chosen });
      if (typeof copy !== "string" || !copy) throw new Error("The host answered no path for the copy");
      await handOver.storeDisplaySettingsForm({ wallpaperPath: copy });
    } catch (error) {
      console.warn("[Wallpaper] Unable to select local image:", error);
      showWallpaperStatus(WALLPAPER_FAILED_TEXT);
    } finally {
      picking = false;
    }
  }

  // The copied file stays on disk; only the record forgets it.
  async function removeWallpaper(): Promise<void> {
    await handOver.storeDisplaySettingsForm({ wallpaperPath: "" });
  }

  return { pickWallpaper, removeWallpaper };
}
