// The catalog document on disk: the start-up load, the delayed save, and the
// rule that a catalog we could not read is set aside before anything is saved
// over it. The store hands in what to save and where messages go; this module
// keeps only the timer and the load's progress.

import { loadCatalogBytes, saveCatalog, setAsideCatalog } from "../backend";
import { readCatalogAside } from "./catalogReader";
import type { Photo, Preset } from "./types";

export const SAVE_DELAY_MS = 600;

let saveTimer: ReturnType<typeof setTimeout> | null = null;
/** Set when the start-up load failed on a catalog that exists: that file is set aside before the first save. */
let unreadCatalog = false;
/** True while the start-up load runs: the catalog on disk is not in the state yet. */
let loading = false;
const loadWaiters: (() => void)[] = [];

/** The catalog document as saved: exactly version, photos and presets, no whitespace. */
export function catalogText(s: { photos: readonly Photo[]; presets: readonly Preset[] }): string {
  return JSON.stringify({ version: 1, photos: s.photos, presets: s.presets });
}

/** While the catalog loads nothing may change it: the load replaces the photos, and a save would write less than the file holds. */
export function catalogLoading(): boolean {
  return loading;
}

/** The document a save sends: its text, or null when a later save has taken over. */
export type SaveBody = () => Promise<Blob | string | null>;

/** Saves once, SAVE_DELAY_MS after the last call of a burst; `text` is read when the save runs. */
export function scheduleSave(text: SaveBody, failed: (err: unknown) => void): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void saveNow(text, failed);
  }, SAVE_DELAY_MS);
}

async function saveNow(text: SaveBody, failed: (err: unknown) => void): Promise<void> {
  if (loading) return;
  try {
    const document = await text();
    if (document === null) return;
    if (unreadCatalog) {
      // Never replace a catalog we could not read with what little we hold:
      // keep its bytes under a free name first, and save only once that worked.
      await setAsideCatalog();
      unreadCatalog = false;
    }
    await saveCatalog(document);
  } catch (err) {
    failed(err);
  }
}

/** What the start-up load reports to the store, in this order: the catalog read (when there is one) or the failure, then the end. */
export interface LoadReport {
  read: (photos: Photo[], presets: Preset[]) => void;
  failed: (err: unknown) => void;
  done: () => void;
}

export async function loadCatalogDocument(report: LoadReport): Promise<void> {
  loading = true;
  try {
    const bytes = await loadCatalogBytes();
    if (bytes !== null && bytes.length > 0) {
      const read = await readCatalogAside(bytes, loadCatalogBytes);
      if (!read.ok) throw new Error(read.reason);
      report.read(read.photos, read.presets);
    }
  } catch (err) {
    // Only a catalog file that exists can fail here (a missing one answers null):
    // remember to keep it before anything is saved over it.
    unreadCatalog = true;
    report.failed(err);
  } finally {
    loading = false;
    report.done();
    for (const wake of loadWaiters.splice(0)) wake();
  }
}

/** Resolves once no start-up load is under way, whether it succeeded or not. */
export function whenLoaded(): Promise<void> {
  if (!loading) return Promise.resolve();
  return new Promise((resolve) => loadWaiters.push(resolve));
}

export function resetPersistenceForTests(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  unreadCatalog = false;
  loading = false;
  loadWaiters.length = 0;
}
