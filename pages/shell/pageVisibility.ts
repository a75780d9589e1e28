// Every page starts with `visibility: hidden` on its root element (and the dark background
// inline), so nothing half-built or in the wrong colours is ever painted. The dashboard's body
// also starts with `display: none`: while it is not displayed, nothing its start-up changes
// costs style or layout work, and the page is laid out once, when it is shown.

export function revealPage(doc: Document = document): void {
  doc.body?.style.removeProperty("display");
  doc.documentElement.style.visibility = "visible";
}
