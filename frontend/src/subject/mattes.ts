// Mattes for the renderer, cheapest source first: the in-memory matte store,
// then the gzip file the backend keeps, then the models. A computed matte is
// written back to disk so a later run reads it without starting the models.

import { matteGet, mattePut } from "../backend";
import { ALWAYS, Waiters, type StillWanted } from "../base";
import type { DevelopSettings } from "../develop";
import { matteKey, peekMatte, setMatte, subjectsOf } from "../masks";
import type { PromptSet } from "../develop";
import { MASK_SIDE, decodeMasks, embeddingFor, runQueued } from "./engine";
import { autoPrompts, bestSinglePlane } from "./prompts";

export const MATTE_SIDE = 1024;
export const MATTE_BYTES = MATTE_SIDE * MATTE_SIDE;
const PLANE = MASK_SIDE * MASK_SIDE;

// Mattes being made, with the callers waiting for each.
const matteRuns = new Map<string, { run: Promise<void>; waiters: Waiters }>();

async function pipe(bytes: Uint8Array, stream: CompressionStream | DecompressionStream): Promise<Uint8Array> {
  const out = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

export function gzipBytes(bytes: Uint8Array): Promise<Uint8Array> {
  return pipe(bytes, new CompressionStream("gzip"));
}

/**
 * The content of a gzip stream; fails on anything that is not one, and on a
 * stream that inflates past `limit` bytes, which is stopped there rather than
 * inflated completely (a damaged or hostile file can hold gigabytes).
 */
export async function gunzipBytes(bytes: Uint8Array, limit = Number.POSITIVE_INFINITY): Promise<Uint8Array> {
  if (limit === Number.POSITIVE_INFINITY) return pipe(bytes, new DecompressionStream("gzip"));
  const reader = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream("gzip")).getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await reader.cancel().catch(() => undefined);
      throw new Error("the stream holds more than " + limit + " bytes");
    }
    parts.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Source row (or column) and weight of each output row of the 4× upscale.
const UPSCALE = Array.from({ length: MATTE_SIDE }, (_, i) => {
  const s = Math.min(MASK_SIDE - 1, Math.max(0, (i + 0.5) * 0.25 - 0.5));
  const lo = Math.floor(s);
  return { lo, hi: Math.min(MASK_SIDE - 1, lo + 1), f: s - lo };
});

/** One decoder plane as 1024 × 1024 coverage bytes: bilinear upscale, then a steep logistic. */
export function matteFromLogits(masks: Float32Array, plane: number): Uint8Array {
  const out = new Uint8Array(MATTE_BYTES);
  const base = plane * PLANE;
  for (let i = 0; i < MATTE_SIDE; i++) {
    const { lo: r0, hi: r1, f: fy } = UPSCALE[i];
    const top = base + r0 * MASK_SIDE;
    const bottom = base + r1 * MASK_SIDE;
    for (let j = 0; j < MATTE_SIDE; j++) {
      const { lo: c0, hi: c1, f: fx } = UPSCALE[j];
      const t = masks[top + c0] * (1 - fx) + masks[top + c1] * fx;
      const b = masks[bottom + c0] * (1 - fx) + masks[bottom + c1] * fx;
      const v = t * (1 - fy) + b * fy;
      out[i * MATTE_SIDE + j] = Math.floor(255 / (1 + Math.exp(-3 * v)) + 0.5);
    }
  }
  return out;
}

/** The stored matte file's content when it is usable, else null. */
async function storedMatte(key: string): Promise<Uint8Array | null> {
  let packed: Uint8Array | null;
  try {
    packed = await matteGet(key);
  } catch {
    return null;
  }
  if (!packed || packed.length === 0) return null;
  try {
    const data = await gunzipBytes(packed, MATTE_BYTES);
    return data.length === MATTE_BYTES ? data : null;
  } catch {
    return null;
  }
}

async function makeMatte(key: string, path: string, prompts: PromptSet): Promise<void> {
  const stored = await storedMatte(key);
  if (stored) {
    setMatte(key, stored, MATTE_SIDE, MATTE_SIDE);
    return;
  }
  // Hand mode before the first tap: everything is background, and no model is needed to say so.
  const points = Array.isArray(prompts.points) ? prompts.points : [];
  if (prompts.auto !== true && points.length < 3) {
    setMatte(key, new Uint8Array(MATTE_BYTES), MATTE_SIDE, MATTE_SIDE);
    return;
  }
  const embedding = await embeddingFor(path);
  const numbers = prompts.auto === true ? await autoPrompts(path, embedding) : points;
  const answer = await decodeMasks(embedding, numbers);
  const plane = numbers.length === 3 ? bestSinglePlane(answer.scores) : 0;
  const data = matteFromLogits(answer.masks, plane);
  setMatte(key, data, MATTE_SIDE, MATTE_SIDE);
  // Writing to disk never holds up the drawing or the queue; a failed write only costs a recompute after a restart.
  void gzipBytes(data)
    .then((packed) => mattePut(key, packed))
    .catch(() => undefined);
}

/**
 * Completes when the matte of `prompts` for the photo is in the matte store.
 * Fails with NOT_WANTED when no caller still waits for it once its turn comes.
 */
export function ensureOne(path: string, prompts: PromptSet, wanted: StillWanted = ALWAYS): Promise<void> {
  const key = matteKey(path, prompts);
  if (peekMatte(key)) return Promise.resolve();
  const pending = matteRuns.get(key);
  if (pending) {
    pending.waiters.add(wanted);
    return pending.run;
  }
  const waiters = new Waiters();
  waiters.add(wanted);
  const run = runQueued(() => makeMatte(key, path, prompts), waiters.wanted);
  const entry = { run, waiters };
  matteRuns.set(key, entry);
  const settle = () => {
    waiters.settle();
    if (matteRuns.get(key) === entry) matteRuns.delete(key);
  };
  run.then(settle, settle);
  return run;
}

/** Every matte the settings use is in the matte store. */
export function mattesReady(path: string, settings: DevelopSettings): boolean {
  return subjectsOf(settings).every((q) => peekMatte(matteKey(path, q)) !== undefined);
}

/** Completes when every matte the settings use is in the store; the first failure fails it. */
export async function ensureMattes(path: string, settings: DevelopSettings, wanted: StillWanted = ALWAYS): Promise<void> {
  const list = subjectsOf(settings);
  if (list.length === 0) return;
  await Promise.all(list.map((q) => ensureOne(path, q, wanted)));
}
