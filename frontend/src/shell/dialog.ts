// Native file and folder dialogs.
import { invoke } from "./core";

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
};
export type SaveDialogOptions = { title?: string; defaultPath?: string; filters?: DialogFilter[] };

/** One path, a list of paths (multiple), or null when the user cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options: Object.freeze({ ...options }) });
}

/** A message box; answers the button pressed ("Ok", "Cancel", ...). */
export function message(text: string, options: { title?: string; buttons?: "Ok" | "OkCancel" } = {}): Promise<string> {
  return invoke<string>("plugin:dialog|message", { message: text, ...options });
}
