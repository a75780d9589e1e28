// Switching between the dashboard's views: the navigation button(s) and the view of one name
// get `active`, every other one loses it.

export function showView(name: string): void {
  for (const button of document.querySelectorAll<HTMLElement>("#dashboard-nav .nav-button")) {
    button.classList.toggle("active", button.dataset.view === name);
  }
  const viewId = `view-${name}`;
  for (const view of document.querySelectorAll<HTMLElement>(".dashboard-view")) {
    view.classList.toggle("active", view.id === viewId);
  }
}
