// Photos entering the catalog: a folder, chosen files or the sample photos.
// The shell's folder resolver and dialog modules are imported where first
// needed, so the page's start never waits for them.

import { newPhoto } from "./newPhoto";
import type { ImportResult, Photo, ScanEntry } from "./types";
import {
  ANDROID, IN_APP, filesPlugin, headerPath, invokeCommand, joinPath, newId, previewFiles, SAMPLE_COUNT,
  previewSampleEntry, sampleJpeg, sampleName, RAW_EXTENSIONS,
} from "../backend";

export const IMPORT_EXTENSIONS: readonly string[] = ["jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", ...RAW_EXTENSIONS];

interface ScanResult {
  files: (Record<string, unknown> & { path: string })[];
  rawSkipped: number;
}

/** A catalog photo from a scan entry: its non-null fields, then the catalog's own fields. */
export function photoFrom(entry: Record<string, unknown>): Photo {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(entry)) if (v !== null && v !== undefined) out[k] = v;
  return newPhoto(out as unknown as ScanEntry, newId());
}

function scan(paths: string[], recursive: boolean): Promise<ScanResult> {
  return invokeCommand("scan", { paths, recursive });
}

function fromScan(result: ScanResult): ImportResult {
  return { photos: (result.files ?? []).map(photoFrom), rawSkipped: result.rawSkipped ?? 0 };
}

export async function importFolder(includeSubfolders: boolean): Promise<ImportResult | null> {
  if (!IN_APP) return importFiles();
  const chosen = await (await import("../shell/dialog")).open({ directory: true, multiple: false, title: "Import a folder of photos" });
  if (typeof chosen !== "string") return null;
  return fromScan(await scan([chosen], includeSubfolders));
}

export async function importFiles(): Promise<ImportResult | null> {
  if (!IN_APP) return importBrowserFiles();
  if (ANDROID) {
    const picked = await filesPlugin<{ paths: string[]; failed: boolean }>("pick", { multiple: true });
    if (!picked.paths || picked.paths.length === 0) {
      if (picked.failed) throw new Error("Those files could not be opened.");
      return null;
    }
    const result = await scan(picked.paths, false);
    const found = new Set(result.files.map((f) => f.path));
    const unread = picked.paths.filter((p) => !found.has(p));
    if (unread.length > 0) invokeCommand("forget_copies", { paths: unread }).catch(() => undefined);
    return fromScan(result);
  }
  const chosen = await (await import("../shell/dialog")).open({
    directory: false,
    multiple: true,
    title: "Import photos",
    filters: [{ name: "Photos", extensions: [...IMPORT_EXTENSIONS] }],
  });
  if (chosen === null || chosen === undefined) return null;
  const paths = Array.isArray(chosen) ? chosen : [chosen];
  if (paths.length === 0) return null;
  return fromScan(await scan(paths, false));
}

function pickBrowserFiles(): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = "image/jpeg,image/png,image/webp,image/bmp";
    input.addEventListener("change", () => resolve(input.files ? [...input.files] : []));
    input.addEventListener("cancel", () => resolve([]));
    input.click();
  });
}

async function importBrowserFiles(): Promise<ImportResult | null> {
  const files = await pickBrowserFiles();
  if (files.length === 0) return null;
  const photos = files.map((file) => {
    const key = "file:" + newId();
    previewFiles.set(key, file);
    return photoFrom({
      path: key,
      name: file.name,
      folder: "Picked files",
      size: file.size,
      modified: Math.round(file.lastModified / 1000),
    });
  });
  return { photos, rawSkipped: 0 };
}

async function scanFiles(folder: string): Promise<ScanResult["files"]> {
  try {
    return (await scan([folder], false)).files ?? [];
  } catch {
    return [];
  }
}

export async function samplePhotos(): Promise<Photo[]> {
  if (!IN_APP) {
    const photos: Photo[] = [];
    for (let i = 0; i < SAMPLE_COUNT; i++) {
      const jpeg = await sampleJpeg(i);
      previewFiles.set("demo:" + i, jpeg);
      photos.push(photoFrom(previewSampleEntry(i, jpeg.size)));
    }
    return photos;
  }
  const folder = joinPath(await (await import("../shell/path")).appDataDir(), "Samples");
  let files = await scanFiles(folder);
  if (files.length < SAMPLE_COUNT) {
    for (let i = 0; i < SAMPLE_COUNT; i++) {
      const jpeg = await sampleJpeg(i);
      const bytes = new Uint8Array(await jpeg.arrayBuffer());
      await invokeCommand("write_file", bytes, { "x-path": headerPath(joinPath(folder, sampleName(i))) });
    }
    files = await scanFiles(folder);
  }
  return files.map(photoFrom);
}
