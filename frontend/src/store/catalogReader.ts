// Reading a large catalog without holding up the page: the text is parsed and
// repaired in a worker, which hands the photos back a piece at a time as JSON
// text (each piece a short task to take in) together with that piece's Blob
// for the first save. Small catalogs, and pages where no worker can start,
// are read here as before; the rules are the same module either way.

import { keepPiece } from "./catalogBody";
import { readCatalog } from "./document";
import type { CatalogRead } from "./document";
import type { Photo, Preset } from "./types";

/** Below this many characters the worker's start costs more than it spares. */
const ASIDE_FROM = 1 << 20;

/** What the worker says, in this order: pieces, then the end (or why the text is no catalog). */
export type ReaderMessage =
  | { kind: "piece"; photos: string; blob: Blob }
  | { kind: "done"; presets: Preset[] }
  | { kind: "failed"; reason: string };

function readInWorker(text: string): Promise<CatalogRead> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./catalogReader.worker.ts", import.meta.url), { type: "module", name: "catalog reader" });
    const photos: Photo[] = [];
    const end = (settle: () => void) => {
      worker.terminate();
      settle();
    };
    worker.onmessage = ({ data }: MessageEvent<ReaderMessage>) => {
      if (data.kind === "piece") {
        const piece = JSON.parse(data.photos) as Photo[];
        keepPiece(piece, data.blob);
        for (const p of piece) photos.push(p);
      } else if (data.kind === "done") {
        end(() => resolve({ ok: true, photos, presets: data.presets }));
      } else {
        end(() => resolve({ ok: false, reason: data.reason }));
      }
    };
    worker.onerror = (e) => end(() => reject(new Error(e.message || "the catalog reader stopped")));
    worker.onmessageerror = () => end(() => reject(new Error("the catalog reader's answer could not be read")));
    worker.postMessage(text);
  });
}

/** `readCatalog` of the text, in a worker where that is worth it and possible. */
export async function readCatalogAside(text: string): Promise<CatalogRead> {
  if (text.length < ASIDE_FROM || typeof Worker === "undefined") return readCatalog(text);
  try {
    return await readInWorker(text);
  } catch {
    // A worker that cannot start or dies leaves the work to the page, which can still do it.
    return readCatalog(text);
  }
}
