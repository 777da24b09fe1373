// The catalog document on disk: the start-up load, the delayed save, and the
// rule that a catalog we could not read is set aside before anything is saved
// over it. The store hands in what to save and where messages go; this module
// keeps only the timer, the load's progress and what the first save owes.

import { saveCatalog, setAsideCatalog } from "../backend";
import { errorText } from "../base";
import { openCatalog } from "./opening";
import type { Photo, Preset } from "./types";

export const SAVE_DELAY_MS = 600;

let saveTimer: ReturnType<typeof setTimeout> | null = null;
/** The save the timer will run. */
let pendingSave: (() => Promise<void>) | null = null;
/**
 * The last save queued. Saves go one at a time: the backend writes each in
 * the order its body arrives, so an older catalog sent beside a newer one
 * could land last and undo it.
 */
let lastWrite: Promise<void> = Promise.resolve();
/** A save is queued behind the one being written and has not started: it will save the state as it is then. */
let writeQueued = false;
/** Set when a catalog that could not be read was not yet set aside: no save may happen before it is. */
let unreadCatalog = false;
/** The opened backup's text, written back as the catalog before the first save (see `Opening.restore`). */
let restoreText: string | null = null;
/** The work owed before the first save, while it runs; every save waits for it. */
let owed: Promise<void> | null = null;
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
  pendingSave = () => saveNow(text, failed);
  saveTimer = setTimeout(() => void runPendingSave(), SAVE_DELAY_MS);
}

/** Settles what the first save owes, once, however many saves wait for it; null when nothing is owed. */
function settleOwed(): Promise<void> | null {
  if (!unreadCatalog && restoreText === null) return owed;
  owed ??= (async () => {
    try {
      if (unreadCatalog) {
        // Never replace a catalog we could not read with what little we hold:
        // keep its bytes under a free name first, and save only once that worked.
        await setAsideCatalog();
        unreadCatalog = false;
      }
      if (restoreText !== null) {
        await saveCatalog(restoreText);
        restoreText = null;
      }
    } finally {
      owed = null;
    }
  })();
  return owed;
}

async function saveNow(text: SaveBody, failed: (err: unknown) => void): Promise<void> {
  if (loading) return;
  // Everything that can fail is inside: a catalog that cannot be written out is reported like one the backend refused.
  try {
    const before = settleOwed();
    if (before) await before;
    const document = await text();
    if (document === null) return;
    await saveCatalog(document);
  } catch (err) {
    failed(err);
  }
}

/** What the start-up load reports to the store, in this order: the catalog read (when there is one), the lasting message (when there is one), then the end. */
export interface LoadReport {
  read: (photos: Photo[], presets: Preset[]) => void;
  notice: (text: string) => void;
  done: () => void;
}

export async function loadCatalogDocument(report: LoadReport): Promise<void> {
  loading = true;
  try {
    const opened = await openCatalog();
    unreadCatalog = opened.asideOwed;
    restoreText = opened.restore;
    if (opened.catalog) report.read(opened.catalog.photos, opened.catalog.presets);
    if (opened.notice !== null) report.notice(opened.notice);
  } catch (err) {
    // Opening answers every failure of its own; this is the last guard for the file on disk.
    unreadCatalog = true;
    report.notice("The catalog could not be read: " + errorText(err));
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
  restoreText = null;
  owed = null;
  pendingSave = null;
  lastWrite = Promise.resolve();
  writeQueued = false;
  loading = false;
  loadWaiters.length = 0;
}

// ---------------------------------------------------------------- writing before the window closes


function runPendingSave(): Promise<void> {
  saveTimer = null;
  if (writeQueued) return lastWrite;
  writeQueued = true;
  lastWrite = lastWrite
    .then(() => {
      writeQueued = false;
      // A change made since has its own delay running: its save, which reads the state when it runs, carries this one too.
      if (saveTimer !== null) return;
      const run = pendingSave;
      pendingSave = null;
      return run ? run() : undefined;
    })
    // saveNow reports its own failures; nothing may stop the saves queued after one.
    .catch(() => undefined);
  return lastWrite;
}

/**
 * Runs a scheduled save at once instead of at the end of its delay, and
 * resolves once every save under way has been written or has failed (a failure
 * is reported as any other); resolves at once when nothing is waiting.
 */
export async function writePendingSave(): Promise<void> {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    void runPendingSave();
  }
  await lastWrite;
}
