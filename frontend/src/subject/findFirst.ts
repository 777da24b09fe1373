// A change that brings a new subject into a photo's settings (removing the
// background, a subject part of a mask, starting a cut-out over) makes its
// matte first and changes the settings only once the matte is there. When the
// models cannot run, the photo stays as it was, with no step in its history for
// a change that did not happen, and the toast says why.

import { mergeSettings, type DevelopSettings, type SettingsPatch } from "../develop";
import { matteKey, peekMatte, subjectsOf } from "../masks";
import type { PromptSet } from "../develop";
import { errorText } from "../base";
import { edit, getState, photoById, toast } from "../store";
import type { Photo } from "../store";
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

/** A change to a photo's settings, worked out from its settings as they are when it is made. */
export type SettingsChange = SettingsPatch | ((current: DevelopSettings) => SettingsPatch);

const patchOf = (change: SettingsChange, current: DevelopSettings): SettingsPatch =>
  typeof change === "function" ? change(current) : change;

/**
 * Edits the photo with `change` once every new subject it brings in has its
 * matte. The change is worked out from the photo's settings when the matte
 * lands, so edits made while it was being found stay; a change that no
 * longer changes anything (its mask was deleted meanwhile, the photo is gone)
 * is dropped without a history step. `then` runs after the edit unless
 * another photo was opened meanwhile. Resolves true when the edit was made.
 */
export function editWhenFound(
  photo: Photo,
  change: SettingsChange,
  label: string,
  then?: (next: DevelopSettings) => void,
): Promise<boolean> {
  const open = getState().activeId;
  const missing = newSubjects(photo.path, photo.edits, mergeSettings(photo.edits, patchOf(change, photo.edits)));
  const commit = () => {
    const now = photoById(photo.id);
    if (!now) return false;
    const patch = patchOf(change, now.edits);
    const next = mergeSettings(now.edits, patch);
    if (JSON.stringify(next) === JSON.stringify(now.edits)) return false;
    edit(photo.id, patch, label);
    if (getState().activeId === open) then?.(next);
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
