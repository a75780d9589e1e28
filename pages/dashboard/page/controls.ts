// Binding the page's controls to what handles them. A control whose feature this version does
// not have is disabled with a tooltip, so a click never silently does nothing.

import { startGuardedStep } from "../../shell/guardedStep";

export const NOT_AVAILABLE_TOOLTIP = "Not available in this version yet";

type Action = () => unknown;

function element(id: string): HTMLElement | null {
  return document.getElementById(id);
}

// Buttons, inputs and selects are disabled themselves; a form has every control in it disabled.
export function markNotAvailable(target: HTMLElement | null): void {
  if (!target) return;
  const controls = target instanceof HTMLFormElement ? [...target.elements] : [target];
  for (const control of controls) {
    if ("disabled" in control) (control as HTMLButtonElement).disabled = true;
    (control as HTMLElement).title = NOT_AVAILABLE_TOOLTIP;
  }
  target.title = NOT_AVAILABLE_TOOLTIP;
}

export function guarded(name: string, action: Action): () => void {
  return () => startGuardedStep(`[Dashboard] ${name}`, action);
}

export function listenOn(target: HTMLElement | null, type: string, name: string, action: Action | undefined): void {
  if (!target) return;
  if (!action) return markNotAvailable(target);
  target.addEventListener(type, guarded(name, action));
}

export function onClick(id: string, name: string, action: Action | undefined): void {
  listenOn(element(id), "click", name, action);
}

export function onSubmit(id: string, name: string, action: Action | undefined): void {
  const form = element(id);
  if (!form) return;
  if (!action) return markNotAvailable(form);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    guarded(name, action)();
  });
}
