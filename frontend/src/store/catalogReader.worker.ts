// The catalog reader's worker: one catalog text in, its repaired photos out a
// piece at a time (see catalogReader.ts).

import { pieceStarts, pieceText } from "./catalogBody";
import type { ReaderMessage } from "./catalogReader";
import { readCatalog } from "./document";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<string>) => void) | null;
  postMessage(message: ReaderMessage): void;
};

scope.onmessage = ({ data: text }) => {
  const read = readCatalog(text);
  if (!read.ok) {
    scope.postMessage({ kind: "failed", reason: read.reason });
    return;
  }
  const starts = pieceStarts(read.photos);
  starts.forEach((from, k) => {
    const piece = pieceText(read.photos.slice(from, starts[k + 1] ?? read.photos.length));
    scope.postMessage({ kind: "piece", photos: "[" + piece + "]", blob: new Blob([piece]) });
  });
  scope.postMessage({ kind: "done", presets: read.presets });
};
