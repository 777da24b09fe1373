import { describe, expect, it } from "vitest";
import { ADJ_KEYS, clone, defaultSettings, mergeSettings, newObject, zeroAdj } from "./settings";

const text = (v: unknown) => JSON.stringify(v);

describe("defaultSettings", () => {
  it("keeps the fixed key order and shares nothing between calls", () => {
    const a = defaultSettings();
    expect(Object.keys(a)).toEqual([
      "profile", "lens", "temp", "tint", "exposure", "contrast", "highlights", "shadows", "whites", "blacks",
      "texture", "clarity", "dehaze", "vibrance", "saturation", "curve", "hsl", "grade", "sharpen", "noise",
      "vignette", "grain", "bw", "crop", "angle", "rot", "flipH", "flipV", "masks", "backdrop", "objects",
    ]);
    const b = defaultSettings();
    a.curve.rgb[0][1] = 0.5;
    a.hsl.h[3] = 10;
    expect(b.curve.rgb[0][1]).toBe(0);
    expect(b.hsl.h[3]).toBe(0);
  });

  it("builds objects and mask sliders with the listed defaults", () => {
    const o = newObject("/p/a.jpg", "Cat", 0.3, 0.4);
    expect(Object.keys(o)).toEqual([
      "id", "name", "on", "src", "q", "x", "y", "size", "angle", "flip", "opacity", "match", "exposure",
      "warmth", "saturation", "soften", "edge", "shadow",
    ]);
    expect(o.shadow).toEqual({ on: false, strength: 45, angle: 70, length: 60, soft: 40 });
    expect(Object.keys(zeroAdj())).toEqual([...ADJ_KEYS]);
  });
});

describe("mergeSettings", () => {
  it("merges one level deep and leaves its inputs untouched", () => {
    const base = defaultSettings();
    const before = text(base);
    const m1 = mergeSettings(base, { grade: { balance: 20 } });
    expect(m1.grade).toEqual({ sh: { h: 220, s: 0 }, mid: { h: 40, s: 0 }, hi: { h: 45, s: 0 }, balance: 20 });
    const m2 = mergeSettings(base, { grade: { sh: { h: 10 } } } as never);
    expect(m2.grade.sh).toEqual({ h: 10 });
    const m3 = mergeSettings(base, { crop: { x: 0.1 } });
    expect(m3.crop).toEqual({ x: 0.1, y: 0, w: 1, h: 1 });
    expect(text(base)).toBe(before);
  });

  it("keeps key positions and appends new keys", () => {
    const m = mergeSettings(defaultSettings(), { extra: 1, exposure: 2 } as never);
    const keys = Object.keys(m);
    expect(keys.indexOf("exposure")).toBe(4);
    expect(keys[keys.length - 1]).toBe("extra");
  });

  it("clone drops values JSON cannot hold", () => {
    expect(clone({ a: NaN, b: undefined, c: [Infinity] })).toEqual({ a: null, c: [null] });
  });
});
