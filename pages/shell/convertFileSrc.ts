// Turns a local file path into the address a page may load it from. The host answers
// asset://localhost/<the whole path, percent-encoded> only for files inside the application
// data folder's `wallpapers` folder, where the wallpaper import puts its copies; any other path
// makes an address that fails to load. Encoding the whole path as one component keeps "/", "#",
// "?" and "%" in file names from being read as the address's own structure.

export const LOCAL_FILE_ORIGIN = "asset://localhost/";

export function convertFileSrc(path: string): string {
  return LOCAL_FILE_ORIGIN + encodeURIComponent(path);
}
