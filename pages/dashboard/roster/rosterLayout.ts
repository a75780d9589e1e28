// The roster's "II" / "I" buttons: two columns of cards or one. The display settings store the
// choice with the rest of their record, so it survives a restart and the SETTINGS view shows
// the same.

import { pageState } from "../page/pageState";
import { MODERATOR_GRID_ID, renderGrid, VIEWER_GRID_ID } from "./renderRoster";

export type RosterLayout = "double" | "single";

function isRosterLayout(value: string): value is RosterLayout {
  return value === "double" || value === "single";
}

// Shows the layout without storing it: the buttons, both grids and the SETTINGS form agree.
export function showRosterLayout(layout: string): void {
  if (!isRosterLayout(layout)) return;
  for (const button of document.querySelectorAll<HTMLElement>(".layout-button")) {
    button.classList.toggle("active", button.dataset.layout === layout);
    button.setAttribute("aria-pressed", String(button.dataset.layout === layout));
  }
  for (const id of [VIEWER_GRID_ID, MODERATOR_GRID_ID]) {
    const grid = document.getElementById(id);
    grid?.classList.toggle("double-column", layout === "double");
    grid?.classList.toggle("single-column", layout === "single");
  }
  // Redrawn from what is shown now, so the filler card follows the new layout. Grids that
  // still show their start text keep it until the first roster arrives.
  if (pageState.lastChatters.length > 0 || pageState.channelModerators.length > 0) {
    renderGrid("viewers", pageState.shownViewers);
    renderGrid("moderators", pageState.channelModerators);
  }
  const control = document.getElementById("setting-columns") as HTMLSelectElement | null;
  if (control) control.value = layout;
}
