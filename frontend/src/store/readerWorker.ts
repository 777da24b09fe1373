// What the catalog reader's workers do (catalogReader.ts starts them). The
// lead takes the catalog's text, cuts its list of photos into runs, reads the
// first run itself and hands the others to its helpers; it sends the page the
// photos a piece at a time, in catalog order, as the runs are read, then the
// pieces' Blobs. A catalog may also come as bytes in pieces, as they arrive:
// the lead then cuts runs as they fill and its helpers read them while the
// rest is still on its way. A text that cannot be cut, or a run that does not
// read, is read whole by the lead, so the answer is always that of
// `readCatalog`.

import { newId } from "../backend";
import { pieceStarts } from "./catalogBody";
import { photoRunCutter, splitPhotos } from "./catalogSplit";
import { readCatalog } from "./document";
import { isDefault } from "./filter";
import type { Photo, Preset } from "./types";

/** The catalog's text, as stored (UTF-8 bytes) or already decoded. */
export type CatalogText = string | Uint8Array;

/**
 * What the page tells a worker: to lead the reading of a catalog, with ports
 * to its helpers, or to help the lead on a port. A lead without a source is
 * sent the catalog's bytes in pieces (`length` bytes, -1 when not known),
 * then the end.
 */
export type ReaderOrder =
  | { role: "lead"; source: CatalogText; helpers: MessagePort[] }
  | { role: "lead"; length: number; helpers: MessagePort[] }
  | { role: "help"; lead: MessagePort }
  | { role: "bytes"; bytes: Uint8Array }
  | { role: "end" };

/**
 * What a worker tells the page, in this order: that it runs; (the lead) the
 * pieces, as they are read; the end, or why the text is no catalog; then each
 * piece's Blob, and that there is nothing more. "restart" drops the pieces
 * sent so far: the catalog is being read again as one. A piece's photos come
 * as JSON text without their bulky fields, whose own texts come beside it
 * (see `PhotoText`).
 */
export type ReaderMessage =
  | { kind: "ready" }
  | { kind: "piece"; photos: string; deferred: Deferred[] }
  | { kind: "restart" }
  | { kind: "done"; presets: Preset[] }
  | { kind: "failed"; reason: string }
  | { kind: "blob"; index: number; blob: Blob }
  | { kind: "finished" };

/** A photo's fields sent as text, to be parsed on the page when first read, and whether its settings are edited. */
export interface Deferred {
  fields: [key: string, text: string][];
  edited: boolean;
}

/** The fields the page gets as text: most of a catalog's bytes, and not needed to show the grid. */
const DEFERRED_KEYS: readonly string[] = ["edits", "snapshots"];

/**
 * One read photo. Its JSON text as the document holds it is `between[0]`,
 * the first deferred field's value, `between[1]`, the next one's, and so on:
 * the page is sent the text with each deferred value a 0 that keeps the
 * field's place, and the values' texts beside it, and nothing is written
 * out twice.
 */
interface PhotoText {
  id: string;
  between: string[];
  deferred: Deferred;
}

/** Read photos in catalog order. */
type ReadPhotos = PhotoText[];

/** Between the lead and a helper: a run to read, and what came of it (null when it does not read). */
type RunOrder = { index: number; run: CatalogText };
type RunAnswer = { index: number; photos: ReadPhotos | null };

type Post = (message: ReaderMessage) => void;

/** The photo's texts, put together field by field as `JSON.stringify` writes them (the record is plain data read from JSON). */
function photoText(photo: Photo): PhotoText {
  const between: string[] = [];
  const fields: [string, string][] = [];
  let run = "{";
  let first = true;
  for (const [key, value] of Object.entries(photo)) {
    const text = JSON.stringify(value) as string | undefined;
    if (text === undefined) continue;
    run += (first ? "" : ",") + JSON.stringify(key) + ":";
    first = false;
    if (DEFERRED_KEYS.includes(key)) {
      between.push(run);
      fields.push([key, text]);
      run = "";
    } else run += text;
  }
  between.push(run + "}");
  return { id: photo.id, between, deferred: { fields, edited: !isDefault(photo.edits) } };
}

/** The photo's text as the document holds it, in parts. */
function wholeParts(p: PhotoText): string[] {
  const parts: string[] = [p.between[0]];
  p.deferred.fields.forEach(([, text], k) => parts.push(text, p.between[k + 1]));
  return parts;
}

/** The photo's text as the page is sent it. */
const lightText = (p: PhotoText) => p.between.join("0");

const asRead = (photos: Photo[]): ReadPhotos => photos.map(photoText);

const decoder = new TextDecoder();
const textOf = (source: CatalogText) => (typeof source === "string" ? source : decoder.decode(source));

function readRun(run: CatalogText): ReadPhotos | null {
  const read = readCatalog('{"photos":[' + textOf(run) + "]}");
  return read.ok ? asRead(read.photos) : null;
}

/**
 * Sends photos to the page in the pieces the first save will look for, as
 * they come: `add` takes the next photos in catalog order and sends every
 * piece they complete; `end` sends the last piece, the end, then the pieces'
 * Blobs.
 */
function sender(post: Post) {
  const pieces: string[][] = [];
  let held: PhotoText[] = [];
  const sendUpTo = (last: boolean) => {
    const starts = pieceStarts(held);
    // The last piece may still grow with the next photos.
    const upTo = last ? starts.length : starts.length - 1;
    for (let k = 0; k < upTo; k++) {
      const photos = held.slice(starts[k], starts[k + 1] ?? held.length);
      pieces.push(photos.flatMap((p, i) => (i === 0 ? wholeParts(p) : [",", ...wholeParts(p)])));
      post({ kind: "piece", photos: "[" + photos.map(lightText).join(",") + "]", deferred: photos.map((p) => p.deferred) });
    }
    held = held.slice(upTo < starts.length ? starts[upTo] : held.length);
  };
  return {
    add(more: ReadPhotos) {
      held = held.concat(more);
      sendUpTo(false);
    },
    end(presets: Preset[]) {
      sendUpTo(true);
      post({ kind: "done", presets });
      pieces.forEach((piece, index) => post({ kind: "blob", index, blob: new Blob(piece) }));
      post({ kind: "finished" });
    },
  };
}

function readWhole(text: string, post: Post): void {
  const read = readCatalog(text);
  if (!read.ok) return post({ kind: "failed", reason: read.reason });
  const send = sender(post);
  send.add(asRead(read.photos));
  send.end(read.presets);
}

/**
 * Reads runs of whole photos in order, on the helpers in turn (or here
 * without helpers), and sends them to the page as they and all before them
 * are read. When a run does not read, or `giveUp` is called, what reading the
 * whole text answers is sent instead, from the start.
 */
function runReader(helpers: MessagePort[], post: Post, wholeText: () => string) {
  const read: (ReadPhotos | null | undefined)[] = [];
  const send = sender(post);
  const seen = new Set<string>();
  let sent = 0;
  let given = 0;
  let failed = false;
  let presets: Preset[] | null = null;
  const giveUp = () => {
    if (failed) return;
    failed = true;
    if (sent > 0) post({ kind: "restart" });
    readWhole(wholeText(), post);
  };
  // Runs go to the page in order, each as soon as it and those before it are read.
  const sendReady = () => {
    if (failed) return;
    if (read.some((r) => r === null)) return giveUp();
    for (; sent < read.length && read[sent]; sent++) {
      const photos = read[sent]!;
      // A photo under an id an earlier run holds gets one of its own, as it would in one reading.
      photos.forEach((p, k) => {
        if (seen.has(p.id)) {
          const photo = JSON.parse(wholeParts(p).join("")) as Photo;
          photo.id = newId();
          photos[k] = photoText(photo);
        }
        seen.add(photos[k].id);
      });
      send.add(photos);
      read[sent] = [];
    }
    if (presets !== null && sent === read.length) send.end(presets);
  };
  helpers.forEach((port) => {
    port.onmessage = ({ data }: MessageEvent<RunAnswer>) => {
      read[data.index] = data.photos;
      sendReady();
    };
  });
  return {
    /** Reads the next run; runs given to helpers travel without a copy when they are bytes. */
    add(run: CatalogText, readHere = helpers.length === 0) {
      if (failed) return;
      const index = read.length;
      read.push(undefined);
      if (readHere) {
        // Read once the runs given out with it have left for the helpers.
        queueMicrotask(() => {
          read[index] = readRun(run);
          sendReady();
        });
      } else {
        helpers[given++ % helpers.length].postMessage({ index, run } satisfies RunOrder, typeof run === "string" ? [] : [run.buffer]);
      }
    },
    /** No run follows; the document around the list held these presets. */
    end(withPresets: Preset[]) {
      presets = withPresets;
      sendReady();
    },
    giveUp,
  };
}

function lead(source: CatalogText, helpers: MessagePort[], post: Post): void {
  const text = textOf(source);
  const split = helpers.length > 0 ? splitPhotos(text, helpers.length + 1) : null;
  const rest = split ? readCatalog(split.head + "[]" + split.tail) : null;
  if (!split || !rest?.ok) return readWhole(text, post);
  const runs = runReader(helpers, post, () => text);
  // The first run is read here, the others by the helpers.
  split.runs.forEach((run, index) => runs.add(run, index === 0));
  runs.end(rest.presets);
}

/** Run length for a streamed catalog of `length` bytes: a few runs a helper, so the first are read while the rest arrives. */
function runBytesFor(length: number, helpers: number): number {
  const MB = 1 << 20;
  if (length < 0) return 4 * MB;
  return Math.min(8 * MB, Math.max(MB, Math.ceil(length / (3 * Math.max(1, helpers)))));
}

/**
 * Runs `next` as a task of its own, after what is waiting (the helpers'
 * answers among it). A message is not held back as a chain of timers is,
 * by at least 4 ms each after the first few.
 */
function yieldThen(next: () => void): void {
  if (typeof MessageChannel === "undefined") return void setTimeout(next, 0);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    next();
  };
  channel.port2.postMessage(null);
}

/** Bytes cut at a time: between two such steps the lead takes in what its helpers have read, and sends it on. */
const CUT_STEP = 1 << 20;

/** Leads the reading of a catalog whose bytes come in pieces; answers the handler of the pieces and the end. */
function leadStreamed(length: number, helpers: MessagePort[], post: Post): (order: ReaderOrder) => void {
  const cutter = photoRunCutter(runBytesFor(length, helpers.length));
  const runs = runReader(helpers, post, () => decoder.decode(cutter.whole()));
  const waiting: Uint8Array[] = [];
  let ended = false;
  let cutting = false;
  const finish = () => {
    const cut = cutter.end();
    const rest = cut ? readCatalog(decoder.decode(cut.head) + "[]" + decoder.decode(cut.tail)) : null;
    if (!cut || !rest?.ok) return runs.giveUp();
    for (const run of cut.runs) runs.add(run);
    runs.end(rest.presets);
  };
  // A piece of many megabytes is cut a step at a time, each step a task of its own.
  const cutNext = () => {
    const next = waiting[0];
    if (!next) {
      cutting = false;
      if (ended) finish();
      return;
    }
    const step = next.subarray(0, CUT_STEP);
    if (step.length === next.length) waiting.shift();
    else waiting[0] = next.subarray(CUT_STEP);
    for (const run of cutter.push(step)) runs.add(run);
    yieldThen(cutNext);
  };
  return (order) => {
    if (order.role === "bytes") waiting.push(order.bytes);
    else if (order.role === "end") ended = true;
    else return;
    if (!cutting) {
      cutting = true;
      cutNext();
    }
  };
}

function help(port: MessagePort): void {
  port.onmessage = ({ data }: MessageEvent<RunOrder>) => port.postMessage({ index: data.index, photos: readRun(data.run) } satisfies RunAnswer);
}

/** The handler of a reader worker's orders; `post` reaches the page. */
export function serveReader(post: Post): (event: { data: ReaderOrder }) => void {
  let streamed: ((order: ReaderOrder) => void) | null = null;
  return ({ data }) => {
    if (data.role === "help") return help(data.lead);
    if (data.role !== "lead") return streamed?.(data);
    if ("source" in data) return lead(data.source, data.helpers, post);
    streamed = leadStreamed(data.length, data.helpers, post);
  };
}
