// The subject tools' entry points used by drawing code. Finding a subject needs
// the on-device models; until they run here, a matte that is not already in the
// matte store cannot be made, and callers get a clear message instead of waiting.

import type { DevelopSettings } from "../develop/settings";
import { matteKey, peekMatte, subjectsOf } from "../masks/rasters";

export const SUBJECT_UNAVAILABLE = "Finding the subject is not available yet on this system.";

/** Every matte the settings use is in the matte store. */
export function mattesReady(path: string, settings: DevelopSettings): boolean {
  return subjectsOf(settings).every((q) => peekMatte(matteKey(path, q)) !== undefined);
}

/** Resolves when every matte the settings use is in memory. */
export function ensureMattes(path: string, settings: DevelopSettings): Promise<void> {
  if (mattesReady(path, settings)) return Promise.resolve();
  return Promise.reject(new Error(SUBJECT_UNAVAILABLE));
}
