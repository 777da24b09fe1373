// The export dialog's settings in local storage and the run that exports the
// target photos one after another.

import type { Photo } from "../store";
import type { ExportSettings } from "./render";

export const EXPORT_KEY = "qm-export";

export const EXPORT_DEFAULTS: ExportSettings = {
  format: "jpeg",
  quality: 90,
  longEdge: 0,
  template: "{name}",
  dir: "",
  depth: 8,
  meta: "all",
};

export interface ExportProgress {
  done: number;
  failed: string[];
  running: boolean;
  last?: string;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

/** The defaults overlaid with the stored object's keys; anything unreadable gives the defaults. */
export function loadExportSettings(storage: Storage | undefined): ExportSettings {
  try {
    const text = storage?.getItem(EXPORT_KEY);
    if (!text) return { ...EXPORT_DEFAULTS };
    const stored = JSON.parse(text) as unknown;
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...EXPORT_DEFAULTS };
    return { ...EXPORT_DEFAULTS, ...(stored as Partial<ExportSettings>) };
  } catch {
    return { ...EXPORT_DEFAULTS };
  }
}

export function saveExportSettings(storage: Storage | undefined, settings: ExportSettings): void {
  try {
    storage?.setItem(EXPORT_KEY, JSON.stringify(settings));
  } catch {
    // A full or blocked storage only loses the remembered choice.
  }
}

const plural = (n: number) => (n > 1 ? "s" : "");

export function exportTitle(n: number): string {
  return "Export " + n + " photo" + plural(n);
}

export function progressLine(p: ExportProgress, total: number): string {
  const tail = !p.running && p.last !== undefined ? " · last: " + p.last : "";
  return p.done + " of " + total + " done" + tail;
}

export function closingToast(total: number, failures: number): string {
  if (failures === 0) return "Exported " + total + " photo" + plural(total);
  return "Exported " + (total - failures) + " of " + total + "; " + failures + " failed";
}

function failureText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "object" && err !== null && "message" in err) return String((err as { message: unknown }).message);
  return String(err);
}

export interface RunDeps {
  inApp: boolean;
  android: boolean;
  pickExportFolder: () => Promise<string | null>;
  clearSavedExports: () => void;
  exportPhoto: (photo: Photo, seq: number, settings: ExportSettings) => Promise<string>;
  storage: Storage | undefined;
  toast: (text: string) => void;
  /** Called when the folder is settled, before the first photo. */
  onDir: (dir: string) => void;
  onProgress: (p: ExportProgress) => void;
}

/**
 * Exports the photos strictly one after another. Resolves false when the user
 * cancelled the folder choice (nothing started), true once the run is over.
 */
export async function runExport(photos: readonly Photo[], settings: ExportSettings, deps: RunDeps): Promise<boolean> {
  let dir = settings.dir;
  if (deps.android) {
    dir = (await deps.pickExportFolder()) ?? "";
    deps.clearSavedExports();
  } else if (deps.inApp && dir === "") {
    const chosen = await deps.pickExportFolder();
    if (chosen === null) return false;
    dir = chosen;
  }
  deps.onDir(dir);
  saveExportSettings(deps.storage, { ...settings, dir: deps.android ? "" : dir });

  const used = { ...settings, dir };
  const failed: string[] = [];
  let last: string | undefined;
  deps.onProgress({ done: 0, failed: [], running: true });
  for (let i = 0; i < photos.length; i++) {
    try {
      last = await deps.exportPhoto(photos[i], i + 1, used);
    } catch (err) {
      failed.push(photos[i].name + ": " + failureText(err));
    }
    deps.onProgress({ done: i + 1, failed: [...failed], running: i + 1 < photos.length, last });
  }
  if (photos.length === 0) deps.onProgress({ done: 0, failed: [], running: false });
  deps.toast(closingToast(photos.length, failed.length));
  return true;
}
