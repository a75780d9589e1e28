// The host's file-open dialog. Cancelling answers null.

import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export async function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const answer = await invoke<string | string[] | null>("dialog.open", {
    filters: options.filters ?? [],
    multiple: options.multiple ?? false,
    directory: options.directory ?? false,
  });
  return answer ?? null;
}
