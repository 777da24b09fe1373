import { describe, expect, it } from "vitest";
import { defaultSettings } from "./settings";
import { FULL_FRAME, fullSensorCrop, gradeTint, outputSize } from "./geometry";

const s = (over: Record<string, unknown> = {}) => ({ ...defaultSettings(), ...over });

describe("output geometry", () => {
  it("fullSensorCrop around a camera frame, turned and flipped", () => {
    const frame = { x: 0.05, y: 0.1, w: 0.9, h: 0.8 };
    const c = fullSensorCrop(frame, s());
    expect(c.x).toBeCloseTo(-0.0556, 4);
    expect(c.y).toBeCloseTo(-0.125, 4);
    expect(c.w).toBeCloseTo(1.1111, 4);
    expect(c.h).toBeCloseTo(1.25, 4);
    const none = fullSensorCrop(undefined, s());
    expect(none).toEqual(FULL_FRAME);
    none.x = 3;
    expect(FULL_FRAME.x).toBe(0);
    const r1 = fullSensorCrop(frame, s({ rot: 1 }));
    expect(r1.w).toBeCloseTo(1.25, 9);
    expect(r1.h).toBeCloseTo(1.1111, 4);
    expect(r1.x).toBeCloseTo(1 - (1 - 0.1) / 0.8, 9);
    expect(fullSensorCrop(frame, s({ rot: -3 }))).toEqual(r1);
    const fh = fullSensorCrop(frame, s({ flipH: true }));
    expect(fh.x).toBeCloseTo(1 - (1 - 0.05) / 0.9, 9);
  });

  it("outputSize swaps on odd turns and never goes below one pixel", () => {
    expect(outputSize(6000, 4000, s({ rot: 1, crop: { x: 0, y: 0, w: 0.5, h: 1 } }))).toEqual({ w: 2000, h: 6000 });
    expect(outputSize(6000, 4000, s({ rot: -1 }))).toEqual({ w: 4000, h: 6000 });
    expect(outputSize(6000, 4000, s({ crop: { x: 0, y: 0, w: 0, h: 1 } }))).toEqual({ w: 1, h: 4000 });
  });

  it("gradeTint follows its formula", () => {
    const red = gradeTint(0, 100);
    [0.7874, -0.2126, -0.2126].forEach((v, i) => expect(red[i]).toBeCloseTo(v, 4));
    // Hue 40 is (1, 2/3, 0) by the formula's sector arithmetic.
    const h40 = gradeTint(40, 100);
    const Y = 0.2126 + 0.7152 * (2 / 3);
    [1 - Y, 2 / 3 - Y, -Y].forEach((v, i) => expect(h40[i]).toBeCloseTo(v, 9));
    for (const h of [0, 123, 359]) expect(gradeTint(h, 0).map(Math.abs)).toEqual([0, 0, 0]);
    // No luminance of its own.
    for (const h of [15, 200, 300]) {
      const t = gradeTint(h, 70);
      expect(0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2]).toBeCloseTo(0, 12);
    }
  });
});
