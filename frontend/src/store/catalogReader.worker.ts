// The catalog reader's worker: one catalog text in, its repaired photos out a
// piece at a time, then the Blobs of those pieces for the first save (see
// catalogReader.ts). The Blobs come last: making them takes about as long as
// the rest, and the opening need not wait for them.

import { pieceStarts, pieceText } from "./catalogBody";
import type { CatalogSource, ReaderMessage } from "./catalogReader";
import { readCatalog } from "./document";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<CatalogSource>) => void) | null;
  postMessage(message: ReaderMessage): void;
};

scope.onmessage = ({ data }) => {
  const read = readCatalog(typeof data === "string" ? data : new TextDecoder().decode(data));
  if (!read.ok) {
    scope.postMessage({ kind: "failed", reason: read.reason });
    return;
  }
  const starts = pieceStarts(read.photos);
  const texts = starts.map((from, k) => pieceText(read.photos.slice(from, starts[k + 1] ?? read.photos.length)));
  for (const text of texts) scope.postMessage({ kind: "piece", photos: "[" + text + "]" });
  scope.postMessage({ kind: "done", presets: read.presets });
  texts.forEach((text, index) => scope.postMessage({ kind: "blob", index, blob: new Blob([text]) }));
};

scope.postMessage({ kind: "ready" });
