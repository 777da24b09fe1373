// What the catalog reader's workers do (catalogReader.ts starts them). The
// lead takes the catalog's text, cuts its list of photos into runs, reads the
// first run itself and hands the others to its helpers; it sends the page the
// photos a piece at a time, in catalog order, as the runs are read, then the
// pieces' Blobs. A text that cannot be cut, or a run that does not read,
// is read whole by the lead, so the answer is always that of `readCatalog`.

import { newId } from "../backend";
import { pieceStarts } from "./catalogBody";
import { splitPhotos } from "./catalogSplit";
import { readCatalog } from "./document";
import type { Photo, Preset } from "./types";

/** The catalog's text, as stored (UTF-8 bytes) or already decoded. */
export type CatalogSource = string | Uint8Array;

/** What the page tells a worker: to lead the reading of a catalog, with ports to its helpers, or to help the lead on a port. */
export type ReaderOrder = { role: "lead"; source: CatalogSource; helpers: MessagePort[] } | { role: "help"; lead: MessagePort };

/**
 * What a worker tells the page, in this order: that it runs; (the lead) the
 * pieces, as they are read; the end, or why the text is no catalog; then each
 * piece's Blob, and that there is nothing more. "restart" drops the pieces
 * sent so far: the catalog is being read again as one.
 */
export type ReaderMessage =
  | { kind: "ready" }
  | { kind: "piece"; photos: string }
  | { kind: "restart" }
  | { kind: "done"; presets: Preset[] }
  | { kind: "failed"; reason: string }
  | { kind: "blob"; index: number; blob: Blob }
  | { kind: "finished" };

/** Read photos as JSON texts with their ids, in catalog order. */
interface ReadPhotos {
  texts: string[];
  ids: string[];
}

/** Between the lead and a helper: a run to read, and what came of it (null when it does not read). */
type RunOrder = { index: number; run: string };
type RunAnswer = { index: number; photos: ReadPhotos | null };

type Post = (message: ReaderMessage) => void;

const asRead = (photos: Photo[]): ReadPhotos => ({ texts: photos.map((p) => JSON.stringify(p)), ids: photos.map((p) => p.id) });

function readRun(run: string): ReadPhotos | null {
  const read = readCatalog('{"photos":[' + run + "]}");
  return read.ok ? asRead(read.photos) : null;
}

/**
 * Sends photos to the page in the pieces the first save will look for, as
 * they come: `add` takes the next photos in catalog order and sends every
 * piece they complete; `end` sends the last piece, the end, then the pieces'
 * Blobs.
 */
function sender(post: Post) {
  const pieces: string[] = [];
  let texts: string[] = [];
  let ids: string[] = [];
  const sendUpTo = (last: boolean) => {
    const starts = pieceStarts(ids.map((id) => ({ id })));
    // The last piece may still grow with the next photos.
    const upTo = last ? starts.length : starts.length - 1;
    for (let k = 0; k < upTo; k++) {
      const piece = texts.slice(starts[k], starts[k + 1] ?? texts.length).join(",");
      pieces.push(piece);
      post({ kind: "piece", photos: "[" + piece + "]" });
    }
    const rest = upTo < starts.length ? starts[upTo] : texts.length;
    texts = texts.slice(rest);
    ids = ids.slice(rest);
  };
  return {
    add(more: ReadPhotos) {
      texts = texts.concat(more.texts);
      ids = ids.concat(more.ids);
      sendUpTo(false);
    },
    end(presets: Preset[]) {
      sendUpTo(true);
      post({ kind: "done", presets });
      pieces.forEach((piece, index) => post({ kind: "blob", index, blob: new Blob([piece]) }));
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

function lead(source: CatalogSource, helpers: MessagePort[], post: Post): void {
  const text = typeof source === "string" ? source : new TextDecoder().decode(source);
  const split = helpers.length > 0 ? splitPhotos(text, helpers.length + 1) : null;
  const rest = split ? readCatalog(split.head + "[]" + split.tail) : null;
  if (!split || !rest?.ok) return readWhole(text, post);

  const runs = split.runs;
  const read: (ReadPhotos | null | undefined)[] = runs.map(() => undefined);
  const send = sender(post);
  const seen = new Set<string>();
  let sent = 0;
  let failed = false;
  // Runs go to the page in order, each as soon as it and those before it are read.
  const sendReady = () => {
    if (failed) return;
    if (read.some((r) => r === null)) {
      // What reading the whole text answers, from the start.
      failed = true;
      if (sent > 0) post({ kind: "restart" });
      return readWhole(text, post);
    }
    for (; sent < runs.length && read[sent]; sent++) {
      const { texts, ids } = read[sent]!;
      // A photo under an id an earlier run holds gets one of its own, as it would in one reading.
      texts.forEach((photoText, k) => {
        if (seen.has(ids[k])) {
          const photo = JSON.parse(photoText) as Photo;
          photo.id = ids[k] = newId();
          texts[k] = JSON.stringify(photo);
        }
        seen.add(ids[k]);
      });
      send.add({ texts, ids });
      read[sent] = { texts: [], ids: [] };
    }
    if (sent === runs.length) send.end(rest.presets);
  };
  helpers.forEach((port) => {
    port.onmessage = ({ data }: MessageEvent<RunAnswer>) => {
      read[data.index] = data.photos;
      sendReady();
    };
  });
  runs.forEach((run, index) => {
    if (index > 0) helpers[index - 1].postMessage({ index, run } satisfies RunOrder);
  });
  if (runs.length > 0) read[0] = readRun(runs[0]);
  sendReady();
}

function help(port: MessagePort): void {
  port.onmessage = ({ data }: MessageEvent<RunOrder>) => port.postMessage({ index: data.index, photos: readRun(data.run) } satisfies RunAnswer);
}

/** The handler of a reader worker's orders; `post` reaches the page. */
export function serveReader(post: Post): (event: { data: ReaderOrder }) => void {
  return ({ data }) => (data.role === "lead" ? lead(data.source, data.helpers, post) : help(data.lead));
}
