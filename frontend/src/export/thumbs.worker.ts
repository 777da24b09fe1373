// The thumbnails' worker: the page's orders go to `serveThumbs`.

import { serveThumbs } from "./thumbWorker";
import type { ThumbAnswer } from "./thumbWorker";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: ThumbAnswer, transfer?: Transferable[]): void;
};

scope.onmessage = serveThumbs((message, transfer) => scope.postMessage(message, transfer ?? []));
scope.postMessage({ kind: "ready" });
