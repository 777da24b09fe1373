import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import { brushRaster, matteKey, paintStrokes, peekMatte, promptNumber, rasterSize, resampleMatte, setMatte, subjectRaster, subjectsOf } from "./rasters";
import type { Stroke } from "../develop";

const FULL = { x: 0, y: 0, w: 1, h: 1 };
const stroke = (pts: number[], over: Partial<Stroke> = {}): Stroke => ({ size: 0.1, feather: 0.5, flow: 1, erase: false, pts, ...over });

describe("matteKey", () => {
  it("is a fixed 24-digit name for a path and prompt set", () => {
    // These keys name matte files that later runs read back: they must never change.
    expect(matteKey("/photos/IMG_0001.CR2", { auto: true, points: [] })).toBe("61ee18d3f33a18d3e11fc779");
    expect(matteKey("/photos/IMG_0001.CR2", { auto: false, points: [0.25, 0.5, 1, 0.75, -0.125, 0] })).toBe("39d4eef62ee0eef6d30e2c28");
    expect(matteKey("C:/ph/é.jpg", { auto: false, points: [] })).toBe("3b1218b8575618b89a256518");
    // Numbers are written as they are, never rounded: prompts that differ name different mattes.
    expect(matteKey("/a", { auto: false, points: [0.1234567, 1e-7, -0] })).not.toBe(matteKey("/a", { auto: false, points: [0.12346, 0, 0] }));
    expect(matteKey("/a", { auto: false, points: [0.5, -0, 1] })).toBe(matteKey("/a", { auto: false, points: [0.5, 0, 1] }));
  });

  it.each([
    [1, "1"],
    [0, "0"],
    [-0, "0"],
    [0.5, "0.5"],
    [-0.125, "-0.125"],
    [0.1234567, "0.1234567"],
    [0.1 + 0.2, "0.30000000000000004"],
    [1e-7, "0.0000001"],
    [-2.5e-8, "-0.000000025"],
    [1.25e21, "1250000000000000000000"],
  ])("writes the prompt number %d as %s", (v, text) => {
    expect(promptNumber(v)).toBe(text);
    expect(Number(text)).toBe(v === 0 ? 0 : v);
  });
});

describe("rasters", () => {
  it("sizes rasters with a 2048 long edge", () => {
    expect(rasterSize(6000, 4000)).toEqual({ w: 2048, h: 1365 });
    expect(rasterSize(1000, 700)).toEqual({ w: 1000, h: 700 });
    expect(rasterSize(0, 0)).toEqual({ w: 1, h: 1 });
  });

  it("paints dots, caps flow and erases", () => {
    const d = new Uint8Array(40 * 40);
    paintStrokes(d, 40, 40, [stroke([0.5, 0.5], { feather: 0, flow: 0.5 })], FULL);
    expect(d[20 * 40 + 20]).toBe(128);
    expect(Math.max(...d)).toBe(128);
    expect(d[0]).toBe(0);
    const e = new Uint8Array(40 * 40);
    paintStrokes(e, 40, 40, [stroke([0.1, 0.5, 0.9, 0.5]), stroke([0.5, 0.1, 0.5, 0.9], { erase: true, size: 0.05 })], FULL);
    expect(e[20 * 40 + 8]).toBe(255);
    expect(e[20 * 40 + 20]).toBe(0);
  });

  it("paints only appended points, repaints after an undo", () => {
    const strokes = [stroke([0.1, 0.1, 0.3, 0.3])];
    const a = brushRaster("m1:0", strokes, FULL, 64, 64);
    const v1 = a.version;
    expect(v1).toBeGreaterThan(0);
    expect(brushRaster("m1:0", strokes, FULL, 64, 64).version).toBe(v1);
    const grown = [stroke([0.1, 0.1, 0.3, 0.3, 0.8, 0.3])];
    const b = brushRaster("m1:0", grown, FULL, 64, 64);
    expect(b.version).toBeGreaterThan(v1);
    const fresh = new Uint8Array(64 * 64);
    paintStrokes(fresh, 64, 64, grown, FULL);
    expect(Array.from(b.data)).toEqual(Array.from(fresh));
    const two = brushRaster("m1:0", [...grown, stroke([0.5, 0.9], { erase: true })], FULL, 64, 64);
    const undone = brushRaster("m1:0", grown, FULL, 64, 64);
    expect(undone).toBe(two);
    expect(Array.from(undone.data)).toEqual(Array.from(fresh));
    const cleared = brushRaster("m1:0", [], FULL, 64, 64);
    expect(cleared.data.every((v) => v === 0)).toBe(true);
  });

  it("fits mattes into the camera frame and follows the store", () => {
    const key = matteKey("/r.dng", { auto: true, points: [] });
    const frame = { x: 0.25, y: 0, w: 0.5, h: 1 };
    const before = subjectRaster(key, frame, 8, 4);
    expect(before.version).toBe(0);
    expect(before.data.every((v) => v === 0)).toBe(true);
    setMatte(key, new Uint8Array(16).fill(200), 4, 4);
    const after = subjectRaster(key, frame, 8, 4);
    expect(after.version).toBeGreaterThan(0);
    expect(Array.from(after.data.slice(0, 8))).toEqual([0, 0, 200, 200, 200, 200, 0, 0]);
    expect(subjectRaster(key, frame, 8, 4)).toBe(after);
    const half = resampleMatte({ data: Uint8Array.from([0, 255]), w: 2, h: 1, stamp: 1 }, FULL, 4, 1);
    expect(Array.from(half)).toEqual([0, 64, 191, 255]);
  });

  it("keeps at most 24 mattes, dropping the one stored first", () => {
    for (let i = 0; i < 24; i++) setMatte(`k${i}`, new Uint8Array(1), 1, 1);
    expect(peekMatte("k0")).toBeDefined();
    setMatte("k24", new Uint8Array(1), 1, 1);
    expect(peekMatte("k0")).toBeUndefined();
    expect(peekMatte("k1")).toBeDefined();
  });

  it("lists the prompt sets a photo's settings need", () => {
    const s = defaultSettings();
    expect(subjectsOf(s)).toEqual([]);
    s.backdrop.on = true;
    const subj = { type: "subject" as const, auto: false, points: [0.5, 0.5, 1] };
    s.masks = [{ id: "a", name: "M", on: false, invert: false, amount: 100, adj: {} as never, parts: [{ mode: "add", shape: { type: "luma", lo: 0, hi: 1, feather: 0 } }, { mode: "add", shape: subj }] }];
    expect(subjectsOf(s)).toEqual([s.backdrop, subj]);
  });
});
