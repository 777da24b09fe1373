// Reading a large catalog without holding up the page: the text is parsed and
// repaired in a worker, which hands the photos back a piece at a time as JSON
// text (each piece a short task to take in), and after them each piece's Blob
// for the first save. Small catalogs, and pages where no worker can start,
// are read here as before; the rules are the same module either way.

import { keepPiece } from "./catalogBody";
import { readCatalog } from "./document";
import type { CatalogRead } from "./document";
import type { Photo, Preset } from "./types";

/** Below this many characters (or bytes) the worker's start costs more than it spares. */
const ASIDE_FROM = 1 << 20;

/**
 * What the worker says, in this order: that it runs; the pieces; the end (or
 * why the text is no catalog); then each piece's Blob.
 */
export type ReaderMessage =
  | { kind: "ready" }
  | { kind: "piece"; photos: string }
  | { kind: "done"; presets: Preset[] }
  | { kind: "failed"; reason: string }
  | { kind: "blob"; index: number; blob: Blob };

/** The catalog's text, as stored (UTF-8 bytes) or already decoded. */
export type CatalogSource = string | Uint8Array;

const textOf = (source: CatalogSource) => (typeof source === "string" ? source : new TextDecoder().decode(source));

/** Hands bytes over without a copy: copying a large catalog into the message would hold up the page. */
function handOver(worker: Worker, source: CatalogSource): void {
  if (typeof source === "string") return worker.postMessage(source);
  const whole = source.byteOffset === 0 && source.byteLength === source.buffer.byteLength ? source : source.slice();
  worker.postMessage(whole, [whole.buffer]);
}

function readInWorker(source: CatalogSource, handedOver: () => void): Promise<CatalogRead> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./catalogReader.worker.ts", import.meta.url), { type: "module", name: "catalog reader" });
    const photos: Photo[] = [];
    const pieces: Photo[][] = [];
    let blobs = 0;
    let settled = false;
    const settle = (done: () => void) => {
      settled = true;
      done();
    };
    worker.onmessage = ({ data }: MessageEvent<ReaderMessage>) => {
      switch (data.kind) {
        case "ready":
          handOver(worker, source);
          handedOver();
          break;
        case "piece": {
          const piece = JSON.parse(data.photos) as Photo[];
          pieces.push(piece);
          for (const p of piece) photos.push(p);
          break;
        }
        case "done":
          if (pieces.length === 0) worker.terminate();
          settle(() => resolve({ ok: true, photos, presets: data.presets }));
          break;
        case "failed":
          worker.terminate();
          settle(() => resolve({ ok: false, reason: data.reason }));
          break;
        case "blob":
          keepPiece(pieces[data.index], data.blob);
          if (++blobs === pieces.length) worker.terminate();
      }
    };
    const fail = (why: string) => {
      worker.terminate();
      if (!settled) settle(() => reject(new Error(why)));
    };
    worker.onerror = (e) => fail(e.message || "the catalog reader stopped");
    worker.onmessageerror = () => fail("the catalog reader's answer could not be read");
  });
}

/**
 * `readCatalog` of the catalog's text, in a worker where that is worth it and
 * possible. Bytes are handed over to the worker, not copied: should it fail
 * after taking them, `again` fetches the catalog once more to read it here.
 */
export async function readCatalogAside(source: CatalogSource, again?: () => Promise<CatalogSource | null>): Promise<CatalogRead> {
  if (source.length < ASIDE_FROM || typeof Worker === "undefined") return readCatalog(textOf(source));
  let handedOver = false;
  try {
    return await readInWorker(source, () => (handedOver = typeof source !== "string"));
  } catch (err) {
    // A worker that cannot start or dies leaves the work to the page, which can still do it.
    const text = handedOver ? ((await again?.()) ?? null) : source;
    if (text === null) throw err;
    return readCatalog(textOf(text));
  }
}
