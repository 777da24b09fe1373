import { describe, expect, it } from "vitest";
import { defaultSettings, refOf } from "../develop";
import { combine, fitFactor, picToView, shapeWeight, viewToPic } from "./geometry";

const geo = (over: Record<string, unknown> = {}) => ({ ...defaultSettings(), ...over });

describe("viewToPic and picToView", () => {
  it("are the identity at default settings", () => {
    for (const [x, y] of [[0, 0], [0.3, 0.8], [1, 1]]) {
      expect(viewToPic(x, y, geo(), 3000, 2000)).toEqual([x, y]);
      expect(picToView(x, y, geo(), 3000, 2000)).toEqual([x, y]);
    }
  });

  it("turns the view's top-left to the picture's bottom-left at one quarter turn; -1 equals 3", () => {
    const [px, py] = viewToPic(0, 0, geo({ rot: 1 }), 3000, 2000);
    expect(px).toBeCloseTo(0, 12);
    expect(py).toBeCloseTo(1, 12);
    for (const p of [[0.1, 0.2], [0.7, 0.4]]) {
      expect(viewToPic(p[0], p[1], geo({ rot: -1 }), 3000, 2000)).toEqual(viewToPic(p[0], p[1], geo({ rot: 3 }), 3000, 2000));
      expect(viewToPic(p[0], p[1], geo({ rot: 5 }), 3000, 2000)).toEqual(viewToPic(p[0], p[1], geo({ rot: 1 }), 3000, 2000));
    }
  });

  it("round-trips over every turn, flip, angle and crop", () => {
    const crops = [{ x: 0, y: 0, w: 1, h: 1 }, { x: 0.1, y: -0.2, w: 0.5, h: 1.3 }];
    for (const rot of [-2, -1, 0, 1, 2, 3, 4, 7]) {
      for (const flipH of [false, true]) {
        for (const flipV of [false, true]) {
          for (const angle of [-45, -7.3, 0, 12, 45]) {
            for (const crop of crops) {
              const s = geo({ rot, flipH, flipV, angle, crop });
              for (const [x, y] of [[0.25, 0.75], [0, 1], [0.9, 0.1]]) {
                const [px, py] = viewToPic(x, y, s, 4000, 2500);
                const [vx, vy] = picToView(px, py, s, 4000, 2500);
                expect(vx).toBeCloseTo(x, 9);
                expect(vy).toBeCloseTo(y, 9);
              }
            }
          }
        }
      }
    }
  });

  it("zooms by the straighten fit factor", () => {
    const r = Math.PI / 4;
    expect(fitFactor(1, 1, Math.cos(r), Math.sin(r))).toBeCloseTo(Math.SQRT1_2, 6);
    const c = Math.cos((10 * Math.PI) / 180);
    const s = Math.sin((10 * Math.PI) / 180);
    expect(fitFactor(3, 2, c, s)).toBeCloseTo(Math.min(3 / (3 * c + 2 * s), 2 / (3 * s + 2 * c)), 12);
    // The view's corners stay inside the picture when straightened.
    for (const [x, y] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
      const [px, py] = viewToPic(x, y, geo({ angle: 30 }), 3000, 2000);
      expect(px).toBeGreaterThanOrEqual(-1e-9);
      expect(px).toBeLessThanOrEqual(1 + 1e-9);
      expect(py).toBeGreaterThanOrEqual(-1e-9);
      expect(py).toBeLessThanOrEqual(1 + 1e-9);
    }
  });
});

describe("shape weights", () => {
  it("combines parts and weighs shapes", () => {
    expect(combine(0.3, 0.6, "add")).toBe(0.6);
    expect(combine(0.5, 0.6, "subtract")).toBeCloseTo(0.2, 12);
    expect(combine(0.5, 0.6, "intersect")).toBeCloseTo(0.3, 12);
    expect(combine(0.5, 0.6, "other")).toBe(0.6);
    const lin = { type: "linear" as const, x0: 0.2, y0: 0.5, x1: 0.8, y1: 0.5 };
    expect(shapeWeight(lin, 0.1, 0.9, 200, 100)).toBe(1);
    expect(shapeWeight(lin, 0.5, 0.1, 200, 100)).toBeCloseTo(0.5, 9);
    expect(shapeWeight(lin, 0.9, 0.5, 200, 100)).toBe(0);
    const rad = { type: "radial" as const, cx: 0.5, cy: 0.5, rx: 0.2, ry: 0.1, angle: 0, feather: 0.5 };
    expect(shapeWeight(rad, 0.5, 0.5, 100, 100)).toBe(1);
    expect(shapeWeight(rad, 0.5, 0.65, 100, 100)).toBe(0);
    expect(shapeWeight(rad, 0.65, 0.5, 100, 100)).toBeGreaterThan(0);
    const luma = { type: "luma" as const, lo: 0.4, hi: 0.6, feather: 0.4 };
    expect(shapeWeight(luma, 0, 0, 1, 1)).toBe(0);
    expect(shapeWeight(luma, 0, 0, 1, 1, refOf(0.5, 0.5, 0.5))).toBe(1);
    expect(shapeWeight(luma, 0, 0, 1, 1, refOf(0.95, 0.95, 0.95))).toBe(0);
    const colour = { type: "colour" as const, hue: 0, range: 20, feather: 0.3 };
    expect(shapeWeight(colour, 0, 0, 1, 1, refOf(1, 0, 0))).toBe(1);
    expect(shapeWeight(colour, 0, 0, 1, 1, refOf(0.5, 0.5, 0.5))).toBe(0);
    expect(shapeWeight(colour, 0, 0, 1, 1, refOf(0, 0, 1))).toBe(0);
  });
});
