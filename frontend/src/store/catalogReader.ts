// Reading a large catalog without holding up the page: the text is parsed and
// repaired by workers (readerWorker.ts), which hand the photos back a piece at
// a time as JSON text (each piece a short task to take in), their settings and
// snapshots as texts parsed when first read (deferred.ts), and after them
// each piece's Blob for the first save. A catalog of many megabytes is cut
// into runs read side by side. Small catalogs, and pages where no worker can
// start, are read here as before; the rules are the same module either way.

import { awaitPieces, keepPiece } from "./catalogBody";
import { deferField, noteEdited } from "./deferred";
import { readCatalog } from "./document";
import type { CatalogRead } from "./document";
import type { CatalogText, ReaderMessage, ReaderOrder } from "./readerWorker";
import type { Photo } from "./types";

/** A catalog's bytes as they arrive: their number (-1 when not known) and the pieces in order. */
export interface CatalogStream {
  length: number;
  chunks: ReadableStream<Uint8Array>;
}

/** The catalog's text: decoded, its bytes, or its bytes still arriving. */
export type CatalogSource = CatalogText | CatalogStream;

/** Below this many characters (or bytes) a worker's start costs more than it spares. */
const ASIDE_FROM = 1 << 20;
/** From this size the list of photos is cut into runs for helpers. */
const HELPED_FROM = 8 << 20;
const MOST_HELPERS = 3;

const isStream = (source: CatalogSource): source is CatalogStream => typeof source === "object" && !(source instanceof Uint8Array);
const textOf = (source: CatalogText) => (typeof source === "string" ? source : new TextDecoder().decode(source));
/** How large the catalog is, counting one of unknown size as large. */
const sizeOf = (source: CatalogSource) => (isStream(source) ? (source.length < 0 ? Infinity : source.length) : source.length);
/** A byte array that owns its whole buffer, so it can be handed over without a copy. */
const owning = (bytes: Uint8Array) => (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice());

/** Every byte of a stream, in one array. */
async function collect(stream: CatalogStream): Promise<Uint8Array> {
  return new Uint8Array(await new Response(stream.chunks).arrayBuffer());
}

/** Helpers for the lead worker: one fewer than the cores left beside the page's own, at most MOST_HELPERS. */
function helpersFor(size: number): number {
  if (size < HELPED_FROM) return 0;
  const cores = typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(0, Math.min(MOST_HELPERS, cores - 2));
}

const startWorker = () => new Worker(new URL("./catalogReader.worker.ts", import.meta.url), { type: "module", name: "catalog reader" });

/**
 * Hands the text and the helpers' ports to the lead; bytes go without a copy,
 * which would hold up the page. Bytes still arriving go to the lead piece by
 * piece as they come; `failed` hears when they stop coming.
 */
function handOver(workers: Worker[], source: CatalogSource, failed: (why: string) => void): void {
  const [lead, ...helping] = workers;
  const channels = helping.map(() => new MessageChannel());
  helping.forEach((w, i) => w.postMessage({ role: "help", lead: channels[i].port2 } satisfies ReaderOrder, [channels[i].port2]));
  const ports = channels.map((c) => c.port1);
  if (typeof source === "string") return lead.postMessage({ role: "lead", source, helpers: ports } satisfies ReaderOrder, ports);
  if (!isStream(source)) {
    const whole = owning(source);
    return lead.postMessage({ role: "lead", source: whole, helpers: ports } satisfies ReaderOrder, [whole.buffer, ...ports]);
  }
  lead.postMessage({ role: "lead", length: source.length, helpers: ports } satisfies ReaderOrder, ports);
  void (async () => {
    const reader = source.chunks.getReader();
    for (let n = 0; ; n++) {
      const { done, value } = await reader.read();
      if (done) break;
      if (n === 0) performance.mark("qm catalog first bytes");
      const bytes = owning(value);
      lead.postMessage({ role: "bytes", bytes } satisfies ReaderOrder, [bytes.buffer]);
    }
    performance.mark("qm catalog all bytes");
    lead.postMessage({ role: "end" } satisfies ReaderOrder);
  })().catch((err: unknown) => failed(err instanceof Error ? err.message : String(err)));
}

function readInWorkers(source: CatalogSource, helpers: number, handedOver: () => void): Promise<CatalogRead> {
  return new Promise((resolve, reject) => {
    performance.mark("qm catalog readers asked");
    const workers = Array.from({ length: 1 + helpers }, startWorker);
    const photos: Photo[] = [];
    const pieces: Photo[][] = [];
    let ready = 0;
    let settled = false;
    let piecesKept = () => {};
    const stop = () => {
      workers.forEach((w) => w.terminate());
      piecesKept();
    };
    const settle = (done: () => void) => {
      settled = true;
      done();
    };
    const fromLead = (data: ReaderMessage) => {
      switch (data.kind) {
        case "piece": {
          if (pieces.length === 0) performance.mark("qm catalog first piece");
          const piece = JSON.parse(data.photos) as Photo[];
          piece.forEach((photo, k) => {
            const { fields, edited } = data.deferred[k];
            for (const [key, text] of fields) {
              deferField(photo, key, text);
              if (key === "edits") noteEdited(photo, edited);
            }
          });
          pieces.push(piece);
          for (const p of piece) photos.push(p);
          break;
        }
        case "restart":
          photos.length = 0;
          pieces.length = 0;
          break;
        case "done":
          // The pieces' Blobs follow; the first save waits for them.
          awaitPieces(new Promise((kept) => (piecesKept = kept)));
          performance.mark("qm catalog read");
          settle(() => resolve({ ok: true, photos, presets: data.presets }));
          break;
        case "failed":
          stop();
          settle(() => resolve({ ok: false, reason: data.reason }));
          break;
        case "blob":
          keepPiece(pieces[data.index], data.blob);
          break;
        case "finished":
          stop();
      }
    };
    const fail = (why: string) => {
      stop();
      if (!settled) settle(() => reject(new Error(why)));
    };
    workers.forEach((worker, i) => {
      worker.onmessage = ({ data }: MessageEvent<ReaderMessage>) => {
        if (data.kind !== "ready") return i === 0 ? fromLead(data) : undefined;
        // Every worker runs before the text leaves the page.
        if (++ready < workers.length) return;
        performance.mark("qm catalog readers ready");
        handOver(workers, source, fail);
        handedOver();
      };
      worker.onerror = (e) => fail(e.message || "the catalog reader stopped");
      worker.onmessageerror = () => fail("the catalog reader's answer could not be read");
    });
  });
}

/**
 * `readCatalog` of the catalog's text, in workers where that is worth it and
 * possible. Bytes are handed over to the workers, not copied: should one fail
 * after they took them, `again` fetches the catalog once more to read it here.
 * `helpers` overrides how many workers help the lead.
 */
export async function readCatalogAside(
  source: CatalogSource,
  again?: () => Promise<CatalogSource | null>,
  helpers = helpersFor(sizeOf(source)),
): Promise<CatalogRead> {
  if (sizeOf(source) < ASIDE_FROM || typeof Worker === "undefined") {
    return readCatalog(textOf(isStream(source) ? await collect(source) : source));
  }
  let handedOver = false;
  try {
    return await readInWorkers(source, helpers, () => (handedOver = typeof source !== "string"));
  } catch (err) {
    // A worker that cannot start or dies leaves the work to the page, which can still do it.
    const text = handedOver ? ((await again?.()) ?? null) : source;
    if (text === null) throw err;
    return readCatalog(textOf(isStream(text) ? await collect(text) : text));
  }
}
