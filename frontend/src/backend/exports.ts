// Where finished pictures go: the export folder and the written files.
// The shell's folder resolver and dialog modules are imported where first
// needed, so the page's start never waits for them.

import { EXPORT_PLACE } from "../base";
import { ANDROID, IN_APP, filesPlugin, headerPath, invokeCommand } from "./bridge";
import type { CommandHeaders } from "./commands";
import { joinPath } from "./ids";

export interface ExportRequest {
  format: "jpeg" | "png" | "webp" | "tiff";
  kind: "encoded" | "rgba8" | "rgb16";
  width: number;
  height: number;
  source: string;
  meta: "all" | "nolocation" | "none";
  /** 0..100; WebP encoded by the backend from pixels. */
  quality?: number;
}

export interface GalleryItem {
  name: string;
  uri: string;
}

const saved: GalleryItem[] = [];

export async function pickExportFolder(): Promise<string | null> {
  if (!IN_APP) return "Downloads";
  if (ANDROID) return joinPath(await (await import("../shell/path")).appCacheDir(), "export");
  const chosen = await (await import("../shell/dialog")).open({ directory: true, multiple: false, title: "Export to folder" });
  return typeof chosen === "string" ? chosen : null;
}

export async function saveExport(dir: string, name: string, blob: Blob): Promise<string> {
  if (IN_APP) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return invokeCommand("write_file", bytes, { "x-path": headerPath(joinPath(dir, name)) });
  }
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30_000);
  return name;
}

/** The headers of an export write; in-memory pictures send no metadata source. */
export function exportHeaders(dir: string, name: string, request: ExportRequest): CommandHeaders<"write_export"> {
  const inMemory = request.source.startsWith("demo:") || request.source.startsWith("file:");
  return {
    "x-path": headerPath(joinPath(dir, name)),
    "x-format": request.format,
    "x-kind": request.kind,
    "x-width": String(request.width),
    "x-height": String(request.height),
    "x-source": inMemory ? "" : headerPath(request.source),
    "x-meta": request.meta,
    ...(request.quality === undefined ? {} : { "x-quality": String(Math.round(request.quality)) }),
  };
}

export async function writeExport(dir: string, name: string, bytes: Uint8Array, request: ExportRequest): Promise<string> {
  const written = await invokeCommand("write_export", bytes, exportHeaders(dir, name, request));
  return ANDROID ? saveToGallery(written) : written;
}

async function saveToGallery(path: string): Promise<string> {
  const item = await filesPlugin<GalleryItem>("save_to_gallery", { path });
  saved.push(item);
  return EXPORT_PLACE + " › " + item.name;
}

export function savedExports(): GalleryItem[] {
  return saved;
}

export function clearSavedExports(): void {
  saved.length = 0;
}

export async function shareExports(): Promise<void> {
  await filesPlugin("share", { uris: saved.map((s) => s.uri), title: saved.length > 1 ? "Share Photos" : "Share Photo" });
}

export async function saveTiff(dir: string, name: string, rgba: Uint8Array, width: number, height: number): Promise<string> {
  if (!IN_APP) throw new Error("TIFF export needs the installed app.");
  return invokeCommand("write_tiff", rgba, {
    "x-path": headerPath(joinPath(dir, name)),
    "x-width": String(width),
    "x-height": String(height),
  });
}
