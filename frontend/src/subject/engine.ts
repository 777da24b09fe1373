// The on-device subject models: an encoder run once per photo and a promptable
// decoder run for every prompt list. The models run in a worker of their own
// (modelHost.ts), so the page keeps repainting and taking input while they
// work. Every model run and every render the subject tools make goes through
// one queue, so the sessions and the one renderer are never used by two jobs
// at once.

import { modelBytes, loadSource } from "../backend";
import { ALWAYS, whenWanted, type StillWanted } from "../base";
import { Renderer, defaultSettings } from "../develop";
import { addBounded } from "./bounded";
import { ipcEndpoint } from "../shell/core";
import { DECODER_FILE, ENCODER_FILE, type Decoded, type ModelCall, type ModelFiles, type ModelReply, type ModelRequest, type Started } from "./modelHost";

export { DAMAGED_MODELS, DECODER_FILE, ENCODER_FILE, wasmThreads } from "./modelHost";

export const MODEL_SIDE = 1024;
export const MASK_SIDE = 256;
const PLANE = MASK_SIDE * MASK_SIDE;
const INPUT_PLANE = MODEL_SIDE * MODEL_SIDE;
const EMBEDDINGS_KEPT = 3;

export const BAD_ANSWER = "The subject model gave an answer of the wrong size.";
export const WORKER_FAILED = "The subject models stopped working: ";

/** The started models: the worker that holds the runtime and both sessions. */
export interface SubjectEngine {
  call<T>(request: ModelRequest, transfer?: Transferable[]): Promise<T>;
}

/** One photo's encoder outputs, held by the models' worker under this number and handed to the decoder there. */
export interface Embedding {
  readonly id: number;
}

/** One decoder answer: four 256 × 256 planes of logits and a score for each. */
export interface MaskSet {
  masks: Float32Array;
  scores: Float32Array;
}

/** The execution provider the encoder runs on: "" until the engine has started. */
export let subjectBackend = "";

let engine: Promise<SubjectEngine> | null = null;
let queueTail: Promise<unknown> = Promise.resolve();
let subjectRenderer: Renderer | null = null;
const embeddingCache = new Map<string, Promise<Embedding>>();
let embeddingsMade = 0;

/** The page's side of the models' worker: numbered calls, each settled by its reply. */
function connect(worker: Worker, stopped: (message: string) => void): SubjectEngine {
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  let calls = 0;
  worker.onmessage = (event: MessageEvent<ModelReply>) => {
    const reply = event.data;
    const caller = waiting.get(reply.call);
    if (!caller) return;
    waiting.delete(reply.call);
    if ("error" in reply) caller.reject(new Error(reply.error));
    else caller.resolve(reply.value);
  };
  // A worker whose script cannot load, or that dies, answers nothing more.
  worker.onerror = (event: ErrorEvent) => {
    event.preventDefault?.();
    const message = WORKER_FAILED + (event.message || "no reason was given");
    for (const caller of waiting.values()) caller.reject(new Error(message));
    waiting.clear();
    stopped(message);
  };
  return {
    call<T>(request: ModelRequest, transfer: Transferable[] = []): Promise<T> {
      const call = ++calls;
      return new Promise<T>((resolve, reject) => {
        waiting.set(call, { resolve: resolve as (value: unknown) => void, reject });
        worker.postMessage({ ...request, call } satisfies ModelCall, transfer);
      });
    },
  };
}

/** Bytes that own their whole buffer, so it can be handed to the worker without a copy. */
function owning(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  if (bytes.buffer instanceof ArrayBuffer && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes as Uint8Array<ArrayBuffer>;
  return bytes.slice();
}

/**
 * The model files as the worker gets them: inside the application the worker
 * asks the backend for them itself, so that the encoder's tens of megabytes
 * never arrive on the page's thread; a preview fetches them here.
 */
async function modelFiles(): Promise<{ files: ModelFiles; transfer: Transferable[] }> {
  const ipc = ipcEndpoint();
  if (ipc) return { files: { ipc }, transfer: [] };
  const encoderBytes = modelBytes(ENCODER_FILE);
  const decoderBytes = modelBytes(DECODER_FILE);
  encoderBytes.catch(() => {});
  const decoder = owning(await decoderBytes);
  const encoder = owning(await encoderBytes);
  return { files: { decoder, encoder }, transfer: [decoder.buffer, encoder.buffer] };
}

/** The shared engine start; a failed start is forgotten so the next job tries again. */
export function startEngine(): Promise<SubjectEngine> {
  if (engine) return engine;
  let worker: Worker | null = null;
  const started = (async () => {
    worker = new Worker(new URL("./modelWorker.ts", import.meta.url), { type: "module", name: "subject models" });
    const models = connect(worker, () => {
      // Its sessions and every photo's features go with it: the next job starts afresh.
      worker?.terminate();
      if (engine === started) engine = null;
      embeddingCache.clear();
      subjectBackend = "";
    });
    const { files, transfer } = await modelFiles();
    const { backend } = await models.call<Started>({ op: "start", files }, transfer);
    subjectBackend = backend;
    return models;
  })();
  engine = started;
  started.catch(() => {
    // A failed start keeps nothing (the worker goes, with any session it made): the next job starts afresh.
    worker?.terminate();
    if (engine === started) engine = null;
  });
  return started;
}

/**
 * Runs a job after every job queued before it has settled; a failure reaches
 * only its own caller. A job nobody waits for when its turn comes is skipped,
 * so that work asked for by thumbnails scrolled past does not hold up the rest.
 */
export function runQueued<T>(job: () => Promise<T>, wanted: StillWanted = ALWAYS): Promise<T> {
  const run = queueTail.then(whenWanted(job, wanted));
  queueTail = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

function renderer(): Renderer {
  subjectRenderer ??= new Renderer();
  return subjectRenderer;
}

/** On the queue: the photo in the engine's renderer at `maxEdge` while `fn` runs. */
export function withEngine<T>(path: string, maxEdge: number | undefined, fn: (r: Renderer) => Promise<T> | T): Promise<T> {
  return runQueued(async () => {
    const r = renderer();
    try {
      r.setFrom(await loadSource(path, maxEdge ?? r.maxSize));
      return await fn(r);
    } finally {
      r.clearSource();
    }
  });
}

/** Writes RGBA bytes into three planes of `plane` floats each, from value `at` of each plane on; alpha is dropped. */
function planarInto(rgba: Uint8Array, out: Float32Array, at: number, plane: number): void {
  const pixels = rgba.length >> 2;
  for (let i = 0; i < pixels; i++) {
    out[at + i] = rgba[4 * i] / 255;
    out[plane + at + i] = rgba[4 * i + 1] / 255;
    out[2 * plane + at + i] = rgba[4 * i + 2] / 255;
  }
}

/** RGBA bytes as three planes of 0..1 floats, red then green then blue; alpha is dropped. */
export function planarInput(rgba: Uint8Array, pixels: number): Float32Array {
  const out = new Float32Array(3 * pixels);
  planarInto(rgba.subarray(0, 4 * pixels), out, 0, pixels);
  return out;
}

// The model input is drawn this many rows at a time. A software renderer
// takes seconds for the whole square; each band is read back once it is
// drawn, and between bands the page repaints and takes input.
const BAND_ROWS = 32;

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The photo at default settings, stretched to the model's square. Only inside a queued job. */
export async function modelInput(path: string): Promise<Float32Array> {
  const r = renderer();
  try {
    const source = await loadSource(path, MODEL_SIDE);
    // The upload is a step of its own, apart from the decoding that came before it.
    await pause();
    r.setFrom(source);
    const settings = defaultSettings();
    const out = new Float32Array(3 * INPUT_PLANE);
    for (let row = 0; row < MODEL_SIDE; row += BAND_ROWS) {
      // A band is the picture's strip of the same rows: the crop window replaces the (whole) default crop.
      await pause();
      const band = await r.renderPixelsLater(settings, MODEL_SIDE, BAND_ROWS, { x: 0, y: row / MODEL_SIDE, w: 1, h: BAND_ROWS / MODEL_SIDE });
      planarInto(band, out, row * MODEL_SIDE, INPUT_PLANE);
    }
    return out;
  } finally {
    r.clearSource();
  }
}

async function encodePng(rgba: Uint8ClampedArray, side: number): Promise<Uint8Array> {
  const image = new ImageData(rgba as Uint8ClampedArray<ArrayBuffer>, side, side);
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(side, side);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no picture");
    ctx.putImageData(image, 0, 0);
    return new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
  }
  const canvas = document.createElement("canvas");
  canvas.width = side;
  canvas.height = side;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no picture");
  ctx.putImageData(image, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("no picture");
  return new Uint8Array(await blob.arrayBuffer());
}

/** On the queue: a PNG of exactly what the encoder sees, for looking at the model input. */
export function inputPicture(path: string): Promise<Uint8Array> {
  return runQueued(async () => {
    const input = await modelInput(path);
    const rgba = new Uint8ClampedArray(4 * INPUT_PLANE);
    for (let i = 0; i < INPUT_PLANE; i++) {
      rgba[4 * i] = input[i] * 255;
      rgba[4 * i + 1] = input[INPUT_PLANE + i] * 255;
      rgba[4 * i + 2] = input[2 * INPUT_PLANE + i] * 255;
      rgba[4 * i + 3] = 255;
    }
    return encodePng(rgba, MODEL_SIDE);
  });
}

/**
 * Resolves once the page has had the chance to paint what its caller has just
 * changed (a busy label), or after 100 ms when it paints nothing (a hidden page).
 */
function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

/** Lets the worker forget the features of embeddings that left the cache. */
function forget(entries: Promise<Embedding>[]): void {
  for (const entry of entries) {
    entry.then(
      (e) => engine?.then((models) => models.call({ op: "drop", embedding: e.id })).catch(() => {}),
      () => {},
    );
  }
}

/** The photo's encoder outputs, kept for the three photos encoded last. Only inside a queued job. */
export function embeddingFor(path: string): Promise<Embedding> {
  const hit = embeddingCache.get(path);
  if (hit) return hit;
  const entry = (async () => {
    // The caller's busy state reaches the screen before the model input is rendered and the encoder runs.
    await afterPaint();
    const models = await startEngine();
    const image = await modelInput(path);
    const id = ++embeddingsMade;
    await models.call({ op: "encode", embedding: id, image }, [image.buffer]);
    return { id };
  })();
  forget(addBounded(embeddingCache, path, entry, EMBEDDINGS_KEPT));
  entry.catch(() => {
    if (embeddingCache.get(path) === entry) embeddingCache.delete(path);
  });
  return entry;
}

/** Four candidate masks for prompt triples (x, y, label) in picture coordinates. Only inside a queued job. */
export async function decodeMasks(embedding: Embedding, prompts: readonly number[]): Promise<MaskSet> {
  const n = Math.floor(prompts.length / 3);
  const points = new Float32Array(2 * n);
  const labels = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    points[2 * k] = prompts[3 * k] * MODEL_SIDE;
    points[2 * k + 1] = prompts[3 * k + 1] * MODEL_SIDE;
    labels[k] = prompts[3 * k + 2];
  }
  const models = await startEngine();
  const { masks, scores } = await models.call<Decoded>({ op: "decode", embedding: embedding.id, points, labels }, [points.buffer, labels.buffer]);
  // A model that answers in another layout would be read out of bounds, or as the wrong planes, by the scoring.
  if (!(masks instanceof Float32Array) || !(scores instanceof Float32Array) || masks.length !== 4 * PLANE || scores.length !== 4) {
    throw new Error(BAD_ANSWER);
  }
  return { masks, scores };
}
