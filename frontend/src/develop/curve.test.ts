import { describe, expect, it } from "vitest";
import { curveLut, sampleCurve } from "./curve";
import type { CurvePoint, Curves } from "./settings";

const id = (): CurvePoint[] => [[0, 0], [1, 1]];
const curves = (over: Partial<Curves>): Curves => ({ rgb: id(), r: id(), g: id(), b: id(), ...over });

describe("sampleCurve", () => {
  it("handles empty, single and out-of-order point lists", () => {
    const e = sampleCurve([], 5);
    expect(Array.from(e)).toEqual([0, 0.25, 0.5, 0.75, 1]);
    expect(Array.from(sampleCurve([[0.5, 0.3]], 4))).toEqual(new Array(4).fill(Math.fround(0.3)));
    const given: CurvePoint[] = [[1, 1], [0, 0], [0.5, 0.7]];
    const sorted = sampleCurve([[0, 0], [0.5, 0.7], [1, 1]]);
    expect(Array.from(sampleCurve(given))).toEqual(Array.from(sorted));
    expect(given[0]).toEqual([1, 1]);
  });

  it("stays monotone and free of overshoot", () => {
    const s = sampleCurve([[0, 0], [0.25, 0.15], [0.75, 0.85], [1, 1]]);
    for (let i = 1; i < s.length; i++) expect(s[i]).toBeGreaterThanOrEqual(s[i - 1]);
    const flat = sampleCurve([[0, 0], [0.3, 0.5], [0.6, 0.5], [1, 1]]);
    for (let i = 0; i < 256; i++) {
      const x = i / 255;
      if (x >= 0.3 && x <= 0.6) expect(flat[i]).toBeCloseTo(0.5, 6);
    }
  });

  it("holds the end values outside the points and survives equal x", () => {
    const s = sampleCurve([[0.2, 0.1], [0.9, 0.95]]);
    for (let i = 0; i < 256; i++) {
      if (i / 255 <= 0.2) expect(s[i]).toBeCloseTo(0.1, 6);
      if (i / 255 >= 0.9) expect(s[i]).toBeCloseTo(0.95, 6);
    }
    const dup = sampleCurve([[0, 0], [0.5, 0.2], [0.5, 0.8], [1, 1]]);
    for (const v of dup) {
      expect(Number.isFinite(v)).toBe(true);
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThanOrEqual(1);
    }
  });
});

describe("curveLut", () => {
  it("is the identity for default curves", () => {
    const lut = curveLut(curves({}));
    for (let i = 0; i < 256; i++) expect([lut[i * 4], lut[i * 4 + 1], lut[i * 4 + 2], lut[i * 4 + 3]]).toEqual([i, i, i, 255]);
  });

  it("applies the channel curve before the master curve", () => {
    const lut = curveLut(curves({ r: [[0, 0.5], [1, 0.5]], rgb: [[0, 0], [0.5, 0.8], [1, 1]] }));
    for (let i = 0; i < 256; i++) expect(lut[i * 4]).toBe(204);
  });

  it("clamps end values outside 0..1 instead of wrapping", () => {
    const lut = curveLut(curves({ rgb: [[0.1, -0.5], [0.9, 1.7]] }));
    expect(lut[0]).toBe(0);
    expect(lut[255 * 4 + 1]).toBe(255);
    const one = curveLut(curves({ rgb: [[0.5, 2]] }));
    expect(one[2]).toBe(255);
  });
});
