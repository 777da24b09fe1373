// A change that brings a new subject into a photo's settings (removing the
// background, a subject part of a mask, starting a cut-out over) makes its
// matte first and changes the settings only once the matte is there. When the
// models cannot run, the photo stays as it was, with no step in its history for
// a change that did not happen, and the toast says why.

import { mergeSettings, type DevelopSettings, type SettingsPatch } from "../develop/settings";
import { matteKey, peekMatte, subjectsOf } from "../masks/rasters";
import type { PromptSet } from "../masks/types";
import { edit, errorText, toast } from "../store";
import type { Photo } from "../store/types";
import { ensureOne } from "./mattes";
import { holdWork } from "./pending";

export const FIND_FAILED = "The subject could not be found: ";

/** Prompt sets that `next` asks for and `before` did not, whose matte is not in memory yet. */
export function newSubjects(path: string, before: DevelopSettings, next: DevelopSettings): PromptSet[] {
  const had = new Set(subjectsOf(before).map((q) => matteKey(path, q)));
  const out = new Map<string, PromptSet>();
  for (const q of subjectsOf(next)) {
    const key = matteKey(path, q);
    if (!had.has(key) && !peekMatte(key)) out.set(key, q);
  }
  return [...out.values()];
}

/**
 * Edits the photo with `patch` once every new subject it brings in has its
 * matte; `then` runs after the edit. Resolves true when the edit was made.
 */
export function editWhenFound(photo: Photo, patch: SettingsPatch, label: string, then?: () => void): Promise<boolean> {
  const missing = newSubjects(photo.path, photo.edits, mergeSettings(photo.edits, patch));
  const commit = () => {
    edit(photo.id, patch, label);
    then?.();
    return true;
  };
  if (missing.length === 0) return Promise.resolve(commit());
  const release = holdWork(photo.path, "finding");
  return Promise.all(missing.map((q) => ensureOne(photo.path, q)))
    .then(commit, (err: unknown) => {
      toast(FIND_FAILED + errorText(err));
      return false;
    })
    .finally(release);
}
