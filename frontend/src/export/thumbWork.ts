// The page's side of the thumbnails' worker (thumbWorker.ts): one worker,
// started on first use and kept, answering each order by its number. Where no
// worker runs, or it stopped, every order answers null and the caller does
// the work on the page as before.

import type { ThumbAnswer, ThumbOrder } from "./thumbWorker";

type Answered = (answer: ThumbAnswer | null) => void;

let worker: Worker | null | undefined;
let lastId = 0;
const waiting = new Map<number, Answered>();

function stopWorker(): void {
  worker?.terminate();
  worker = null;
  for (const answered of [...waiting.values()]) answered(null);
  waiting.clear();
}

function thumbWorker(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker === "undefined") return (worker = null);
  try {
    const w = new Worker(new URL("./thumbs.worker.ts", import.meta.url), { type: "module", name: "thumbnails" });
    w.onmessage = ({ data }: MessageEvent<ThumbAnswer>) => {
      if (data.kind === "ready") return;
      const answered = waiting.get(data.id);
      waiting.delete(data.id);
      answered?.(data);
    };
    // A worker that cannot start or dies leaves the work to the page from then on.
    w.onerror = stopWorker;
    w.onmessageerror = stopWorker;
    worker = w;
  } catch {
    worker = null;
  }
  return worker;
}

type Order = ThumbOrder extends infer O ? (O extends ThumbOrder ? Omit<O, "id"> : never) : never;

/** Sends an order to the worker; null when no worker can take it. The transferred buffers go with it. */
export function askThumbWorker(order: Order, transfer: Transferable[] = []): Promise<ThumbAnswer | null> {
  const w = thumbWorker();
  if (!w) return Promise.resolve(null);
  const id = ++lastId;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    try {
      w.postMessage({ ...order, id } as ThumbOrder, transfer);
    } catch {
      waiting.delete(id);
      resolve(null);
    }
  });
}

/** For tests: forget the worker, so the next order starts one (or finds none). */
export function resetThumbWorkerForTests(): void {
  stopWorker();
  worker = undefined;
}
