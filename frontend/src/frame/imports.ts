import { errorText } from "../base";
import type { ImportResult } from "../store";

/** The toast an import ends with; null when the user cancelled and nothing is said. */
export function importMessage(result: ImportResult | null, added: number, rawAdded: number): string | null {
  if (result === null) return null;
  if (added > 0) {
    return "Imported " + added + " photo" + (added > 1 ? "s" : "") + (rawAdded > 0 ? ", " + rawAdded + " of them RAW" : "") + ".";
  }
  return result.photos.length > 0 ? "Those photos are already in the catalog." : "No photos found there.";
}

export function importFailure(err: unknown): string {
  return "Import failed: " + errorText(err);
}

/** "N photo" with an "s" above one. */
export function photos(n: number): string {
  return n + " photo" + (n > 1 ? "s" : "");
}
