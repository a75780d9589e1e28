// Every page starts with `visibility: hidden` on its root element (and the dark background
// inline), so nothing half-built or in the wrong colours is ever painted.

export function revealPage(doc: Document = document): void {
  doc.documentElement.style.visibility = "visible";
}
