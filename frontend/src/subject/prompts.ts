// What the decoder is asked: the automatic search for a photo's main subject,
// the scoring that ranks candidate masks, and the prompt lists that taps build.

import type { PromptSet } from "../develop";
import { addBounded } from "./bounded";
import { MASK_SIDE, decodeMasks, embeddingFor, runQueued, type Embedding, type MaskSet } from "./engine";

const PLANE = MASK_SIDE * MASK_SIDE;
const AUTO_KEPT = 200;

/** A box from 6 % in on the left and right and 4 % down from the top to the bottom edge. */
export const DEFAULT_BOX: readonly number[] = Object.freeze([0.06, 0.04, 2, 0.94, 1, 3]);
export const DEFAULT_AUTO: readonly number[] = Object.freeze([...DEFAULT_BOX, 0.5, 0.5, 1]);

export interface RefinedPrompt {
  score: number;
  prompts: number[];
}

const autoPromptCache = new Map<string, Promise<number[]>>();

// The centre weight exp(−(dx² + dy²)/0.2178) splits into a row factor times a column factor.
const CENTRE = Float64Array.from({ length: MASK_SIDE }, (_, i) => {
  const d = (i - 127.5) / MASK_SIDE;
  return Math.exp(-(d * d) / (0.66 * 0.33));
});

/**
 * How much a plane looks like a photo's main subject: a mask of moderate size
 * near the centre that keeps off the top, left and right edges. 0 for a mask
 * under 1.5 % or over 80 % of the picture.
 */
export function subjectScore(masks: Float32Array, index: number, score: number): number {
  const base = index * PLANE;
  let n = 0;
  let w = 0;
  let edge = 0;
  let bottom = 0;
  for (let r = 0; r < MASK_SIDE; r++) {
    const row = base + r * MASK_SIDE;
    const wr = CENTRE[r];
    for (let c = 0; c < MASK_SIDE; c++) {
      if (!(masks[row + c] > 0)) continue;
      n++;
      w += wr * CENTRE[c];
      if (r === 0) edge++;
      if (c === 0) edge++;
      if (c === MASK_SIDE - 1) edge++;
      if (r === MASK_SIDE - 1) bottom++;
    }
  }
  const area = n / PLANE;
  if (area < 0.015 || area > 0.8) return 0;
  return (w / n) * score * Math.pow(1 - edge / 768, 4) * (1 - (0.25 * bottom) / MASK_SIDE) * Math.pow(area, 0.4);
}

/** A box prompt around the plane's mask grown by `grow` of its size on every side, clipped to the picture. */
export function maskBox(masks: Float32Array, index: number, grow: number): number[] {
  const base = index * PLANE;
  let c0 = MASK_SIDE;
  let c1 = -1;
  let r0 = MASK_SIDE;
  let r1 = -1;
  for (let r = 0; r < MASK_SIDE; r++) {
    const row = base + r * MASK_SIDE;
    for (let c = 0; c < MASK_SIDE; c++) {
      if (!(masks[row + c] > 0)) continue;
      if (c < c0) c0 = c;
      if (c > c1) c1 = c;
      if (r < r0) r0 = r;
      r1 = r;
    }
  }
  if (c1 < 0) return [...DEFAULT_BOX];
  const x0 = c0 / MASK_SIDE;
  const x1 = (c1 + 1) / MASK_SIDE;
  const y0 = r0 / MASK_SIDE;
  const y1 = (r1 + 1) / MASK_SIDE;
  const w = x1 - x0;
  const h = y1 - y0;
  return [Math.max(0, x0 - w * grow), Math.max(0, y0 - h * grow), 2, Math.min(1, x1 + w * grow), Math.min(1, y1 + h * grow), 3];
}

/** A plane's worth: its subject score, or a tiny share of the model's score when that is 0. */
function planeValue(set: MaskSet, index: number): number {
  const s = subjectScore(set.masks, index, set.scores[index]);
  return s !== 0 ? s : set.scores[index] * 0.000001;
}

/** The plane among 1 to 3 with the greatest value; an earlier plane wins ties. */
function bestAlternative(set: MaskSet, value: (set: MaskSet, index: number) => number): number {
  let best = 1;
  let bestValue = value(set, 1);
  for (const k of [2, 3]) {
    const v = value(set, k);
    if (v > bestValue) {
      best = k;
      bestValue = v;
    }
  }
  return best;
}

/** Whether plane 0 covers the mask pixel under the point (x, y). */
function covers(set: MaskSet, x: number, y: number): boolean {
  const r = Math.min(MASK_SIDE - 1, Math.floor(y * MASK_SIDE));
  const c = Math.min(MASK_SIDE - 1, Math.floor(x * MASK_SIDE));
  return set.masks[r * MASK_SIDE + c] > 0;
}

/** The best box for one seed point among up to four tries. Only inside a queued job. */
export async function refineSeed(embedding: Embedding, x: number, y: number): Promise<RefinedPrompt> {
  const seed = [x, y, 1];
  const single = await decodeMasks(embedding, seed);
  const p = bestAlternative(single, planeValue);
  const tries: RefinedPrompt[] = [];
  const attempt = async (box: readonly number[]): Promise<MaskSet> => {
    const prompts = [...box, ...seed];
    const answer = await decodeMasks(embedding, prompts);
    tries.push({ score: covers(answer, x, y) ? planeValue(answer, 0) : -1, prompts });
    return answer;
  };
  await attempt(maskBox(single.masks, p, 0.03));
  await attempt(DEFAULT_BOX);
  const wide = await attempt(maskBox(single.masks, p, 0.6));
  if (subjectScore(wide.masks, 0, wide.scores[0]) > 0) await attempt(maskBox(wide.masks, 0, 0.25));
  // The first try stands unless a later one is strictly better.
  return tries.reduce((best, t) => (t.score > best.score ? t : best));
}

async function searchPrompts(embedding: Embedding): Promise<number[]> {
  const seeds: { x: number; y: number; score: number }[] = [];
  for (let j = 0; j < 5; j++) {
    for (let i = 0; i < 5; i++) {
      const x = (i + 1) / 6;
      const y = (j + 1) / 6;
      const answer = await decodeMasks(embedding, [x, y, 1]);
      let score = 0;
      for (const k of [1, 2, 3]) score = Math.max(score, subjectScore(answer.masks, k, answer.scores[k]));
      if (score > 0) seeds.push({ x, y, score });
    }
  }
  seeds.sort((a, b) => b.score - a.score);
  let best = -1;
  let prompts = [...DEFAULT_AUTO];
  for (const seed of seeds.slice(0, 3)) {
    const refined = await refineSeed(embedding, seed.x, seed.y);
    if (refined.score > best) {
      best = refined.score;
      prompts = refined.prompts;
    }
  }
  return prompts;
}

/** The photo's automatic prompts (a box and a keep point), searched once per path. Only inside a queued job. */
export function autoPrompts(path: string, embedding: Embedding): Promise<number[]> {
  const hit = autoPromptCache.get(path);
  if (hit) return hit;
  const entry = searchPrompts(embedding);
  addBounded(autoPromptCache, path, entry, AUTO_KEPT);
  entry.catch(() => {
    if (autoPromptCache.get(path) === entry) autoPromptCache.delete(path);
  });
  return entry;
}

/** The set's current prompt numbers followed by one tap; queued. */
export function tapPrompts(path: string, prompts: PromptSet, x: number, y: number, keep: boolean): Promise<number[]> {
  return runQueued(async () => {
    const base = prompts.auto ? await autoPrompts(path, await embeddingFor(path)) : prompts.points;
    return [...base, x, y, keep ? 1 : 0];
  });
}

/** The prompt numbers a set stands for: the automatic ones (queued) or its own points. */
export function promptsFor(path: string, prompts: PromptSet): Promise<number[]> {
  if (!prompts.auto) return Promise.resolve([...prompts.points]);
  return runQueued(async () => [...(await autoPrompts(path, await embeddingFor(path)))]);
}

/** v rounded to the nearest 0.00001, halves upward. */
export function round5(v: number): number {
  return Math.floor(v * 100000 + 0.5) / 100000;
}

/** The explicit set one tap makes: the current prompts and the tap, all to five decimals. */
export async function applyTap(path: string, prompts: PromptSet, x: number, y: number, keep: boolean): Promise<PromptSet> {
  const numbers = await tapPrompts(path, prompts, round5(x), round5(y), keep);
  return { auto: false, points: numbers.map(round5) };
}

/** The decoder plane that answers a single point: the alternative the model rates highest. */
export function bestSinglePlane(scores: Float32Array): number {
  return bestAlternative({ masks: new Float32Array(0), scores }, (s, k) => s.scores[k]);
}
