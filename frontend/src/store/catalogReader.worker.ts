// A catalog reader's worker: the page's orders go to `serveReader`.

import { serveReader } from "./readerWorker";
import type { ReaderMessage } from "./readerWorker";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: ReaderMessage): void;
};

scope.onmessage = serveReader((message) => scope.postMessage(message));
scope.postMessage({ kind: "ready" });
