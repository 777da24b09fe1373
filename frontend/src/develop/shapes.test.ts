import { describe, expect, it } from "vitest";
import { longK } from "./geometry";
import { maskUniform, refOf } from "./shapes";

describe("shape uniforms", () => {
  it("longK", () => {
    expect(longK(0, 0)).toEqual([0, 0]);
    expect(longK(3000, 2000)).toEqual([1, 2 / 3]);
  });

  it("floors radii and feathers and orders ranges", () => {
    const rad = maskUniform({ type: "radial", cx: 0.5, cy: 0.5, rx: 0, ry: 0.2, angle: 90, feather: 0 }, 100, 100);
    expect(rad.type).toBe(1);
    expect(rad.a.slice(2)).toEqual([0.0001, 0.2]);
    expect(rad.b[2]).toBe(0.004);
    expect(maskUniform({ type: "radial", cx: 0, cy: 0, rx: 1, ry: 1, angle: 0, feather: 2 }, 1, 1).b[2]).toBe(1);
    const luma = maskUniform({ type: "luma", lo: 0.8, hi: 0.3, feather: 0 }, 1, 1);
    expect(luma).toEqual({ type: 3, a: [0.3, 0.8, 0.002, 0], b: [0, 0, 0, 0] });
    const col = maskUniform({ type: "colour", hue: -30, range: 0, feather: 0.5 }, 1, 1);
    expect(col.type).toBe(4);
    expect(col.a[0]).toBeCloseTo(330 / 360, 12);
    expect(col.a[1]).toBeCloseTo(1 / 360, 12);
    expect(col.a[2]).toBeCloseTo(30 / 360, 12);
    expect(maskUniform({ type: "brush", strokes: [] }, 1, 1).type).toBe(2);
    expect(maskUniform({ type: "subject", auto: true, points: [] }, 1, 1).type).toBe(2);
  });

  it("refOf", () => {
    expect(refOf(1, 1, 1)).toEqual({ luma: 1, hue: 0, sat: 0 });
    expect(refOf(0, 0, 0)).toEqual({ luma: 0, hue: 0, sat: 0 });
    expect(refOf(1, 0.5, 0).hue).toBeCloseTo(30, 9);
    expect(refOf(0, 0, 1).hue).toBeCloseTo(240, 9);
  });
});
