import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Embedding, MaskSet } from "./engine";

// The machine running the tests is shared; model-sized arrays can take a while under load.
vi.setConfig({ testTimeout: 30_000 });

const decoder = vi.hoisted(() => ({ calls: [] as number[][], answer: (_p: number[]): unknown => null }));

vi.mock("./engine", async (original) => ({
  ...(await original<typeof import("./engine")>()),
  embeddingFor: vi.fn(async () => ({}) as Embedding),
  decodeMasks: vi.fn(async (_e: Embedding, prompts: readonly number[]) => {
    decoder.calls.push([...prompts]);
    return decoder.answer([...prompts]);
  }),
}));

const { DEFAULT_BOX, applyTap, autoPrompts, maskBox, refineSeed, round5, subjectScore, tapPrompts } = await import("./prompts");

const S = 256;
const PLANE = S * S;

/** Four planes; `fill` marks the given plane's pixels inside the rectangle (columns c0..c1, rows r0..r1, inclusive). */
function planes(): Float32Array {
  return new Float32Array(4 * PLANE).fill(-1);
}
function fill(m: Float32Array, plane: number, c0: number, r0: number, c1: number, r1: number, v = 1): Float32Array {
  for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) m[plane * PLANE + r * S + c] = v;
  return m;
}
/** W / N and the area of a plane, from the plain formula. */
function centreAndArea(m: Float32Array, plane: number): { centre: number; area: number } {
  let n = 0;
  let w = 0;
  for (let r = 0; r < S; r++)
    for (let c = 0; c < S; c++)
      if (m[plane * PLANE + r * S + c] > 0) {
        n++;
        const dx = (c - 127.5) / 256;
        const dy = (r - 127.5) / 256;
        w += Math.exp(-(dx * dx + dy * dy) / 0.2178);
      }
  return { centre: w / n, area: n / PLANE };
}

const emb = {} as Embedding;

beforeEach(() => {
  decoder.calls = [];
  decoder.answer = () => ({ masks: planes(), scores: new Float32Array([0.9, 0.9, 0.9, 0.9]) });
});

describe("subject score", () => {
  it.each([
    ["1.4 % of the picture", 0, 0, 30, 29, 0],
    ["81 % of the picture", 0, 0, 255, 206, 0],
  ])("a mask covering %s scores 0", (_name, c0, r0, c1, r1, expected) => {
    const m = fill(planes(), 2, c0, r0, c1, r1);
    expect(subjectScore(m, 2, 1)).toBe(expected);
  });

  it("a mask in the middle scores by closeness to the centre, size and the model's score", () => {
    const m = fill(planes(), 1, 96, 96, 159, 159);
    const { centre, area } = centreAndArea(m, 1);
    expect(subjectScore(m, 1, 0.8)).toBeCloseTo(centre * 0.8 * Math.pow(area, 0.4), 10);
    const offCentre = fill(planes(), 1, 10, 10, 73, 73);
    expect(subjectScore(offCentre, 1, 0.8)).toBeLessThan(subjectScore(m, 1, 0.8));
    // Logits of exactly 0 are outside.
    expect(subjectScore(fill(planes(), 0, 96, 96, 159, 159, 0), 0, 1)).toBe(0);
  });

  it("touching the top costs far more than touching the bottom", () => {
    const top = fill(fill(planes(), 0, 0, 0, 255, 0), 0, 64, 1, 191, 60);
    const { centre, area } = centreAndArea(top, 0);
    expect(subjectScore(top, 0, 1) / (centre * Math.pow(area, 0.4))).toBeCloseTo(Math.pow(1 - 258 / 768, 4), 10);
    expect(Math.pow(1 - 258 / 768, 4)).toBeCloseTo(0.194, 3);

    const bottom = fill(fill(planes(), 0, 0, 255, 255, 255), 0, 64, 200, 191, 254);
    const b = centreAndArea(bottom, 0);
    expect(subjectScore(bottom, 0, 1) / (b.centre * Math.pow(b.area, 0.4))).toBeCloseTo(0.742, 3);
  });
});

describe("box around a mask", () => {
  it("is the default box for an empty plane, and a fresh copy of it", () => {
    const box = maskBox(planes(), 3, 0.5);
    expect(box).toEqual([...DEFAULT_BOX]);
    box[0] = 9;
    expect(DEFAULT_BOX[0]).toBe(0.06);
  });

  it("bounds the mask, grows it on every side and clips it to the picture", () => {
    const m = fill(planes(), 1, 64, 32, 127, 63);
    expect(maskBox(m, 1, 0)).toEqual([0.25, 0.125, 2, 0.5, 0.25, 3]);
    expect(maskBox(m, 1, 0.5)).toEqual([0.125, 0.0625, 2, 0.625, 0.3125, 3]);
    expect(maskBox(m, 1, 4)).toEqual([0, 0, 2, 1, 0.75, 3]);
  });
});

/** A decoder that sees a subject in columns 77..179 and rows 102..230: points on it get it, others nothing. */
function subjectDecoder(opts: { boxesMiss?: boolean } = {}) {
  return (prompts: number[]): MaskSet => {
    const [x, y] = prompts.slice(-3);
    const onSubject = x >= 0.3 && x < 0.7 && y >= 0.4 && y < 0.9;
    const m = planes();
    if (prompts.length === 3) {
      if (onSubject) for (const k of [1, 2, 3]) fill(m, k, 77, 102, 179, 230);
    } else if (opts.boxesMiss) {
      fill(m, 0, 0, 0, 20, 20);
    } else if (onSubject) {
      fill(m, 0, 77, 102, 179, 230);
    }
    return { masks: m, scores: new Float32Array([0.9, 0.5, 0.7, 0.6]) };
  };
}

describe("automatic prompts", () => {
  it("a photo where no seed scores gets the default box and the centre point, searched once", async () => {
    expect(await autoPrompts("/a/nothing.jpg", emb)).toEqual([0.06, 0.04, 2, 0.94, 1, 3, 0.5, 0.5, 1]);
    expect(decoder.calls).toHaveLength(25);
    expect(decoder.calls.slice(0, 6).map((p) => p.slice(0, 2))).toEqual([
      [1 / 6, 1 / 6],
      [2 / 6, 1 / 6],
      [3 / 6, 1 / 6],
      [4 / 6, 1 / 6],
      [5 / 6, 1 / 6],
      [1 / 6, 2 / 6],
    ]);
    await autoPrompts("/a/nothing.jpg", emb);
    expect(decoder.calls).toHaveLength(25);
  });

  it("refines the best seeds with boxes and keeps the first best try", async () => {
    decoder.answer = subjectDecoder();
    const result = await autoPrompts("/a/subject.jpg", emb);
    const tight = maskBox(fill(planes(), 0, 77, 102, 179, 230), 0, 0.03);
    // Equal seeds keep grid order: (2/6, 3/6) is the first grid point on the subject.
    expect(result).toEqual([...tight, 2 / 6, 3 / 6, 1]);
    expect(decoder.calls.length).toBeLessThanOrEqual(40);
    expect(decoder.calls.length).toBe(25 + 3 * 5);
  });

  it("a refinement whose answers miss the seed never replaces the default", async () => {
    decoder.answer = subjectDecoder({ boxesMiss: true });
    expect((await refineSeed(emb, 0.5, 0.5)).score).toBe(-1);
    expect(await autoPrompts("/a/missing.jpg", emb)).toEqual([...DEFAULT_BOX, 0.5, 0.5, 1]);
  });

  it("a failed search leaves nothing behind, so the next request searches again", async () => {
    decoder.answer = () => {
      throw new Error("decoder broke");
    };
    await expect(autoPrompts("/a/fails.jpg", emb)).rejects.toThrow("decoder broke");
    decoder.answer = subjectDecoder();
    await expect(autoPrompts("/a/fails.jpg", emb)).resolves.toHaveLength(9);
  });
});

describe("taps", () => {
  it("the first tap on an automatic set gives twelve numbers; a first tap by hand gives three", async () => {
    decoder.answer = subjectDecoder();
    const first = await tapPrompts("/a/tap.jpg", { auto: true, points: [] }, 0.1, 0.2, false);
    expect(first).toHaveLength(12);
    expect(first.slice(9)).toEqual([0.1, 0.2, 0]);
    expect(await tapPrompts("/a/tap.jpg", { auto: false, points: [] }, 0.4, 0.6, true)).toEqual([0.4, 0.6, 1]);
    const later = await tapPrompts("/a/tap.jpg", { auto: false, points: [0.4, 0.6, 1] }, 0.5, 0.5, true);
    expect(later).toEqual([0.4, 0.6, 1, 0.5, 0.5, 1]);
  });

  it("applyTap stores every number to five decimals", async () => {
    const q = await applyTap("/a/round.jpg", { auto: false, points: [0.333333333, 0.25, 1] }, 0.123456789, 0.9999999, true);
    expect(q).toEqual({ auto: false, points: [0.33333, 0.25, 1, 0.12346, 1, 1] });
  });

  it.each([
    [0.123456789, 0.12346],
    [0.000005, 0.00001],
    [0.000004, 0],
    [1, 1],
    [-0.25, -0.25],
  ])("round5(%d) is %d", (v, r) => {
    expect(round5(v)).toBe(r);
  });
});
