// Opening the catalog at start: "catalog.json", or its backup when the
// catalog cannot be understood. A file that cannot be understood is kept aside
// under a free name at once, before anything can be saved over it, and the
// person is told what happened, where the damaged files are, and which copy
// they are looking at.

import { loadCatalogArriving, loadCatalogBackup, setAsideCatalog } from "../backend";
import type { CatalogFile } from "../backend";
import { errorText } from "../base";
import { readCatalogAside } from "./catalogReader";
import type { CatalogSource } from "./catalogReader";
import type { CatalogRead } from "./document";
import type { Photo, Preset } from "./types";

export const BACKUP_NAME = "catalog.json.bak";

export interface Opening {
  /** The photos and presets to show; absent when the page starts empty. */
  catalog?: { photos: Photo[]; presets: Preset[] };
  /** What the person must read until they dismiss it; null when the catalog opened as it is. */
  notice: string | null;
  /** The damaged catalog could not be kept aside: nothing may be saved over it until it is. */
  asideOwed: boolean;
  /**
   * The backup's own text when it was opened: written back as the catalog
   * before the first save, so that save turns it into the backup again rather
   * than the damaged file (or nothing) it would otherwise keep.
   */
  restore: string | null;
}

/** One file's read: what it holds, or why it cannot be understood and whether there were bytes to keep. */
type Read =
  | { ok: true; text: string | null; photos: Photo[]; presets: Preset[] }
  | { ok: false; reason: string; present: boolean };

/**
 * Reads one file through the catalog reader (in workers when it is large).
 * Bytes are handed to the workers, as they arrive for the catalog itself, so
 * the text is kept only when the file came as text (the backup, which may
 * have to be written back).
 */
async function readFile(load: () => Promise<CatalogSource | null>, missing: string): Promise<Read> {
  let source: CatalogSource | null;
  try {
    source = await load();
  } catch (err) {
    return { ok: false, reason: errorText(err), present: true };
  }
  if (source === null) return { ok: false, reason: missing, present: false };
  if (source.length === 0) return { ok: false, reason: "the file is empty", present: true };
  const text = typeof source === "string" ? source : null;
  let read: CatalogRead;
  try {
    read = await readCatalogAside(source, load);
  } catch (err) {
    // The repair is meant to take anything; should it not, the file still counts as one that cannot be read.
    read = { ok: false, reason: errorText(err) };
  }
  return read.ok ? { ok: true, text, photos: read.photos, presets: read.presets } : { ok: false, reason: read.reason, present: true };
}

const sentence = (text: string) => text.replace(/[.\s]+$/, "") + ".";

/** Keeps a damaged file aside; answers the sentence that says where, and whether keeping it failed. */
async function keepAside(file: CatalogFile, what: string): Promise<{ said: string; failed: boolean }> {
  try {
    const path = await setAsideCatalog(file);
    return { said: path ? `The damaged ${what} was kept as ${path}.` : "", failed: false };
  } catch (err) {
    const consequence = file === "catalog.json" ? "; nothing will be saved over it until it can be" : "";
    return { said: sentence(`The damaged ${what} could not be kept aside (${errorText(err)})${consequence}`), failed: true };
  }
}

/** Reads the catalog, falling back on its backup, and keeps aside what cannot be understood. Never rejects. */
export async function openCatalog(): Promise<Opening> {
  const main = await readFile(loadCatalogArriving, "the file is missing");
  if (main.ok) return { catalog: main, notice: null, asideOwed: false, restore: null };

  const said = [sentence("The catalog could not be read: " + main.reason)];
  const keptMain = main.present ? await keepAside("catalog.json", "catalog") : null;
  const backup = await readFile(loadCatalogBackup, "");
  const asideOwed = keptMain?.failed ?? false;

  if (backup.ok) {
    said.push(`Its backup (${BACKUP_NAME}) was opened instead.`);
    if (keptMain) said.push(keptMain.said);
    return { catalog: backup, notice: said.filter((s) => s !== "").join(" "), asideOwed, restore: backup.text };
  }
  // A missing catalog without a backup is a new catalog, not a damaged one.
  if (!main.present && !backup.present) return { notice: null, asideOwed: false, restore: null };
  said.push(backup.present ? sentence("Its backup could not be read either: " + backup.reason) : "No backup could be read.");
  if (keptMain) said.push(keptMain.said);
  if (backup.present) said.push((await keepAside("catalog.json.bak", "backup")).said);
  return { notice: said.filter((s) => s !== "").join(" "), asideOwed, restore: null };
}
