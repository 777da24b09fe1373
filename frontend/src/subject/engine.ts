// The on-device subject models: an encoder run once per photo and a promptable
// decoder run for every prompt list. Every model run and every render the
// subject tools make goes through one queue, so the sessions and the one
// renderer are never used by two jobs at once.

import type { InferenceSession, Tensor } from "onnxruntime-web";
import { modelBytes, loadSource } from "../backend";
import { Renderer, defaultSettings } from "../develop";
import gpuThreadedRuntime from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.mjs?url";
import gpuThreadedBinary from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.wasm?url";
import plainThreadedRuntime from "onnxruntime-web/ort-wasm-simd-threaded.mjs?url";
import plainThreadedBinary from "onnxruntime-web/ort-wasm-simd-threaded.wasm?url";
import { addBounded } from "./bounded";

export const MODEL_SIDE = 1024;
export const MASK_SIDE = 256;
const PLANE = MASK_SIDE * MASK_SIDE;
const INPUT_PLANE = MODEL_SIDE * MODEL_SIDE;
const EMBEDDINGS_KEPT = 3;

export const ENCODER_FILE = "subject_encoder.onnx";
export const DECODER_FILE = "subject_decoder.onnx";
export const BAD_ANSWER = "The subject model gave an answer of the wrong size.";

type Ort = typeof import("onnxruntime-web");

export interface SubjectEngine {
  ort: Ort;
  encoder: InferenceSession;
  decoder: InferenceSession;
}

/** The encoder's outputs for one photo, handed to the decoder unchanged. */
export interface Embedding {
  embed: Tensor;
  hr0: Tensor;
  hr1: Tensor;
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

/** Threads of the WebAssembly provider: more than one only in a cross-origin isolated page. */
export function wasmThreads(isolated: boolean, cores: number | undefined): number {
  return isolated ? Math.min(4, cores || 1) : 1;
}

/** Whether the web view offers WebGPU at all. */
function offersGpu(): boolean {
  return typeof navigator !== "undefined" && "gpu" in navigator && !!navigator.gpu;
}

/**
 * The runtime build for this page, with its self-contained script and binary
 * for worker threads. The WebGPU-capable build carries a binary twice the size
 * of the plain one, instrumented to wait for the GPU; a page without WebGPU
 * would compile and run that for nothing.
 */
async function loadRuntime(gpu: boolean): Promise<{ ort: Ort; threaded: { mjs: string; wasm: string } }> {
  if (gpu) return { ort: (await import("onnxruntime-web/webgpu")) as Ort, threaded: { mjs: gpuThreadedRuntime, wasm: gpuThreadedBinary } };
  return { ort: (await import("onnxruntime-web/wasm")) as Ort, threaded: { mjs: plainThreadedRuntime, wasm: plainThreadedBinary } };
}

async function createSession(ort: Ort, bytes: Uint8Array, gpu: boolean): Promise<{ session: InferenceSession; provider: string }> {
  if (gpu) {
    try {
      return { session: await ort.InferenceSession.create(bytes, { executionProviders: ["webgpu"] }), provider: "webgpu" };
    } catch {
      // Any WebGPU failure falls back to the WebAssembly provider without a message.
    }
  }
  return { session: await ort.InferenceSession.create(bytes, { executionProviders: ["wasm"] }), provider: "wasm" };
}

/** The shared engine start; a failed start is forgotten so the next job tries again. */
export function startEngine(): Promise<SubjectEngine> {
  if (engine) return engine;
  const started = (async () => {
    const gpu = offersGpu();
    // Both files are asked for before the runtime loads. The small decoder
    // arrives long before the encoder, and making its session first compiles
    // the runtime while the encoder's bytes are still on their way.
    const encoderBytes = modelBytes(ENCODER_FILE);
    const decoderBytes = modelBytes(DECODER_FILE);
    // Each is awaited below; one that fails while an earlier step is under way must not go unhandled meanwhile.
    for (const asked of [encoderBytes, decoderBytes]) asked.catch(() => {});
    const { ort, threaded } = await loadRuntime(gpu);
    const isolated = typeof crossOriginIsolated !== "undefined" && crossOriginIsolated === true;
    const cores = typeof navigator !== "undefined" ? navigator.hardwareConcurrency : undefined;
    ort.env.wasm.numThreads = wasmThreads(isolated, cores);
    if (ort.env.wasm.numThreads > 1) {
      // Worker threads start from the runtime's own script. The copy bundled
      // with the page imports the page's other chunks, which must not run in a
      // worker, so threaded runs load the runtime's self-contained files.
      ort.env.wasm.wasmPaths = threaded;
    }
    ort.env.logLevel = "error";
    const decoder = await createSession(ort, await decoderBytes, gpu);
    let encoder: Awaited<ReturnType<typeof createSession>>;
    try {
      encoder = await createSession(ort, await encoderBytes, gpu);
    } catch (error) {
      // A failed start keeps nothing: the next job starts again from the runtime.
      await decoder.session.release().catch(() => {});
      throw error;
    }
    subjectBackend = encoder.provider;
    return { ort, encoder: encoder.session, decoder: decoder.session };
  })();
  engine = started;
  started.catch(() => {
    if (engine === started) engine = null;
  });
  return started;
}

/** Runs a job after every job queued before it has settled; a failure reaches only its own caller. */
export function runQueued<T>(job: () => Promise<T>): Promise<T> {
  const run = queueTail.then(job);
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

/** RGBA bytes as three planes of 0..1 floats, red then green then blue; alpha is dropped. */
export function planarInput(rgba: Uint8Array, pixels: number): Float32Array {
  const out = new Float32Array(3 * pixels);
  for (let i = 0; i < pixels; i++) {
    out[i] = rgba[4 * i] / 255;
    out[pixels + i] = rgba[4 * i + 1] / 255;
    out[2 * pixels + i] = rgba[4 * i + 2] / 255;
  }
  return out;
}

/** The photo at default settings, stretched to the model's square. Only inside a queued job. */
export async function modelInput(path: string): Promise<Float32Array> {
  const r = renderer();
  try {
    r.setFrom(await loadSource(path, MODEL_SIDE));
    return planarInput(r.renderPixels(defaultSettings(), MODEL_SIDE, MODEL_SIDE), INPUT_PLANE);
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

/** The photo's encoder outputs, kept for the three photos encoded last. Only inside a queued job. */
export function embeddingFor(path: string): Promise<Embedding> {
  const hit = embeddingCache.get(path);
  if (hit) return hit;
  const entry = (async () => {
    const e = await startEngine();
    const input = await modelInput(path);
    const out = await e.encoder.run({ image: new e.ort.Tensor("float32", input, [1, 3, MODEL_SIDE, MODEL_SIDE]) });
    return { embed: out.embed, hr0: out.hr0, hr1: out.hr1 };
  })();
  addBounded(embeddingCache, path, entry, EMBEDDINGS_KEPT);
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
  const e = await startEngine();
  const out = await e.decoder.run({
    embed: embedding.embed,
    hr0: embedding.hr0,
    hr1: embedding.hr1,
    points: new e.ort.Tensor("float32", points, [1, n, 2]),
    labels: new e.ort.Tensor("float32", labels, [1, n]),
  });
  const masks = out.masks?.data;
  const scores = out.scores?.data;
  // A model that answers in another layout would be read out of bounds, or as the wrong planes, by the scoring.
  if (!(masks instanceof Float32Array) || !(scores instanceof Float32Array) || masks.length !== 4 * PLANE || scores.length !== 4) {
    throw new Error(BAD_ANSWER);
  }
  return { masks, scores };
}
