// The subject models' runtime, their two sessions and the photo features the
// encoder made, all owned by the models' worker: a model run takes seconds of
// processor time, and on the page's thread it would hold up every repaint, key
// and click for as long. The page sends one request at a time per job and gets
// one reply for it; the features never leave the worker, the page names them
// by number.

import type { InferenceSession, Tensor } from "onnxruntime-web";
import { invokeAt, type IpcEndpoint } from "../shell/core";
import gpuThreadedRuntime from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.mjs?url";
import gpuThreadedBinary from "onnxruntime-web/ort-wasm-simd-threaded.asyncify.wasm?url";
import plainThreadedRuntime from "onnxruntime-web/ort-wasm-simd-threaded.mjs?url";
import plainThreadedBinary from "onnxruntime-web/ort-wasm-simd-threaded.wasm?url";

export const ENCODER_FILE = "subject_encoder.onnx";
export const DECODER_FILE = "subject_decoder.onnx";
export const DAMAGED_MODELS = "The subject model files are damaged; setup builds them again. ";

type Ort = typeof import("onnxruntime-web");

/**
 * Where the worker gets the model files: inside the application it asks the
 * backend for them itself, through the page's IPC endpoint; a preview hands
 * it the bytes it fetched.
 */
export type ModelFiles = { ipc: IpcEndpoint } | { decoder: Uint8Array; encoder: Uint8Array };

/** What the page asks of the worker. `embedding` numbers the features of one encoded photo. */
export type ModelRequest =
  | { op: "start"; files: ModelFiles }
  | { op: "encode"; embedding: number; image: Float32Array }
  | { op: "decode"; embedding: number; points: Float32Array; labels: Float32Array }
  | { op: "drop"; embedding: number };

/** A request as it travels, numbered so that its reply finds its caller. */
export type ModelCall = ModelRequest & { call: number };

export type ModelReply = { call: number; value: unknown } | { call: number; error: string };

/** The encoder session's answer: the execution provider it runs on. */
export interface Started {
  backend: string;
}

/** A decoder answer as the runtime gave it; the page checks its layout. */
export interface Decoded {
  masks: unknown;
  scores: unknown;
}

interface Sessions {
  ort: Ort;
  encoder: InferenceSession;
  decoder: InferenceSession;
}

interface Features {
  embed: Tensor;
  hr0: Tensor;
  hr1: Tensor;
}

let sessions: Sessions | null = null;
const features = new Map<number, Features>();

/** Threads of the WebAssembly provider: more than one only in a cross-origin isolated page. */
export function wasmThreads(isolated: boolean, cores: number | undefined): number {
  return isolated ? Math.min(4, cores || 1) : 1;
}

function offersGpu(): boolean {
  return typeof navigator !== "undefined" && "gpu" in navigator && !!navigator.gpu;
}

/**
 * The runtime build, with its self-contained script and binary for worker
 * threads. The WebGPU-capable build carries a binary twice the size of the
 * plain one, instrumented to wait for the GPU; without WebGPU it would be
 * compiled and run for nothing.
 */
async function loadRuntime(gpu: boolean): Promise<{ ort: Ort; threaded: { mjs: string; wasm: string } }> {
  if (gpu) return { ort: (await import("onnxruntime-web/webgpu")) as Ort, threaded: { mjs: gpuThreadedRuntime, wasm: gpuThreadedBinary } };
  return { ort: (await import("onnxruntime-web/wasm")) as Ort, threaded: { mjs: plainThreadedRuntime, wasm: plainThreadedBinary } };
}

// The runtime's session errors that mean the bytes are no model: no graph in
// them (2), not a protobuf (7), or a graph that does not hold together (10).
const NOT_A_MODEL = /^Can't create a session\. ERROR_CODE: (2|7|10),/;

async function createSession(ort: Ort, bytes: Uint8Array, gpu: boolean, file: string): Promise<{ session: InferenceSession; provider: string }> {
  if (gpu) {
    try {
      return { session: await ort.InferenceSession.create(bytes, { executionProviders: ["webgpu"] }), provider: "webgpu" };
    } catch {
      // Any WebGPU failure falls back to the WebAssembly provider without a message.
    }
  }
  try {
    return { session: await ort.InferenceSession.create(bytes, { executionProviders: ["wasm"] }), provider: "wasm" };
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    throw NOT_A_MODEL.test(text) ? new Error(`${DAMAGED_MODELS}${file}: ${text}`) : error;
  }
}

/** A model file's bytes from the backend; a failure is the backend's message. */
async function fetchModel(ipc: IpcEndpoint, name: string): Promise<Uint8Array> {
  return new Uint8Array(await invokeAt<ArrayBuffer>(ipc, "model_file", { name }));
}

/**
 * Loads the runtime and makes both sessions. Both files are asked for at
 * once: the small decoder arrives long before the encoder, and making its
 * session compiles the runtime while the encoder's bytes are on their way.
 */
async function start(files: ModelFiles): Promise<Started> {
  const encoderBytes = "ipc" in files ? fetchModel(files.ipc, ENCODER_FILE) : Promise.resolve(files.encoder);
  const decoderBytes = "ipc" in files ? fetchModel(files.ipc, DECODER_FILE) : Promise.resolve(files.decoder);
  // Each is awaited below, after the runtime has loaded; one that fails meanwhile must not go unhandled.
  for (const asked of [encoderBytes, decoderBytes]) asked.catch(() => {});
  const gpu = offersGpu();
  const { ort, threaded } = await loadRuntime(gpu);
  const isolated = typeof crossOriginIsolated !== "undefined" && crossOriginIsolated === true;
  const cores = typeof navigator !== "undefined" ? navigator.hardwareConcurrency : undefined;
  ort.env.wasm.numThreads = wasmThreads(isolated, cores);
  if (ort.env.wasm.numThreads > 1) {
    // Threads start from the runtime's own script; the copy bundled here
    // imports other chunks, so threaded runs load the self-contained files.
    ort.env.wasm.wasmPaths = threaded;
  }
  ort.env.logLevel = "error";
  const decoder = createSession(ort, await decoderBytes, gpu, DECODER_FILE);
  decoder.catch(() => {});
  const encoded = await encoderBytes.catch(async (error) => {
    await decoder.then((d) => d.session.release()).catch(() => {});
    throw error;
  });
  const { session: decoderSession } = await decoder;
  try {
    const encoder = await createSession(ort, encoded, gpu, ENCODER_FILE);
    sessions = { ort, encoder: encoder.session, decoder: decoderSession };
    return { backend: encoder.provider };
  } catch (error) {
    await decoderSession.release().catch(() => {});
    throw error;
  }
}

function ready(): Sessions {
  if (!sessions) throw new Error("The subject models have not started.");
  return sessions;
}

async function encode(id: number, image: Float32Array): Promise<void> {
  const s = ready();
  const out = await s.encoder.run({ image: new s.ort.Tensor("float32", image, [1, 3, 1024, 1024]) });
  features.set(id, { embed: out.embed, hr0: out.hr0, hr1: out.hr1 });
}

async function decode(id: number, points: Float32Array, labels: Float32Array): Promise<Decoded> {
  const s = ready();
  const f = features.get(id);
  if (!f) throw new Error("The subject models no longer hold this photo's features.");
  const n = labels.length;
  const out = await s.decoder.run({
    embed: f.embed,
    hr0: f.hr0,
    hr1: f.hr1,
    points: new s.ort.Tensor("float32", points, [1, n, 2]),
    labels: new s.ort.Tensor("float32", labels, [1, n]),
  });
  return { masks: out.masks?.data, scores: out.scores?.data };
}

/** Buffers a reply can hand over instead of copying: those of typed arrays that own them whole. */
function movable(value: unknown): Transferable[] {
  if (!value || typeof value !== "object") return [];
  const out: Transferable[] = [];
  for (const v of Object.values(value)) {
    if (ArrayBuffer.isView(v) && v.buffer instanceof ArrayBuffer && v.byteOffset === 0 && v.byteLength === v.buffer.byteLength) out.push(v.buffer);
  }
  return out;
}

async function perform(request: ModelRequest): Promise<unknown> {
  switch (request.op) {
    case "start":
      return start(request.files);
    case "encode":
      return encode(request.embedding, request.image);
    case "decode":
      return decode(request.embedding, request.points, request.labels);
    case "drop": {
      const f = features.get(request.embedding);
      features.delete(request.embedding);
      for (const t of f ? [f.embed, f.hr0, f.hr1] : []) t.dispose?.();
      return undefined;
    }
  }
}

/** Carries out one call; a failure becomes its reply's message, as the runtime or the backend worded it. */
export async function serveModels(call: ModelCall): Promise<{ reply: ModelReply; transfer: Transferable[] }> {
  try {
    const value = await perform(call);
    return { reply: { call: call.call, value }, transfer: movable(value) };
  } catch (error) {
    return { reply: { call: call.call, error: error instanceof Error ? error.message : String(error) }, transfer: [] };
  }
}
