// The models' worker: every request the page sends is carried out by the
// model host here, off the page's thread, and answered with one reply.

import { serveModels, type ModelCall } from "./modelHost";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<ModelCall>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  void serveModels(event.data).then(({ reply, transfer }) => scope.postMessage(reply, transfer));
};
