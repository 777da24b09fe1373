import { describe, expect, it } from "vitest";
import { ADJ_KEYS, clone, defaultSettings, mergeSettings, newObject, normaliseSettings, zeroAdj } from "./settings";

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

describe("normaliseSettings", () => {
  it("gives the defaults for absent and empty records", () => {
    expect(text(normaliseSettings(null))).toBe(text(defaultSettings()));
    expect(text(normaliseSettings(undefined))).toBe(text(defaultSettings()));
    expect(text(normaliseSettings({}))).toBe(text(defaultSettings()));
  });

  it("fills missing groups, keeps extra keys last and repairs lists", () => {
    const stored: Record<string, unknown> = { ...defaultSettings(), mine: "x" };
    delete stored.backdrop;
    delete stored.objects;
    stored.hsl = { h: [0, 0, 0, 0, 0, 0, 0, 0], s: [1, 2, 3, 4, 5, 6, 7], l: [1, 1, 1, 1, 1, 1, 1, 1] };
    stored.curve = { rgb: [[0.5, 0.5]], r: [[0, 0], [1, 0.5]], g: "bad", b: [] };
    const n = normaliseSettings(stored);
    const keys = Object.keys(n);
    expect(keys[keys.length - 1]).toBe("mine");
    expect(keys.slice(0, -1)).toEqual(Object.keys(defaultSettings()));
    expect(n.backdrop).toEqual(defaultSettings().backdrop);
    expect(n.objects).toEqual([]);
    expect(n.hsl.s).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(n.hsl.l).toEqual([1, 1, 1, 1, 1, 1, 1, 1]);
    expect(n.curve.rgb).toEqual([[0, 0], [1, 1]]);
    expect(n.curve.r).toEqual([[0, 0], [1, 0.5]]);
    expect(n.curve.g).toEqual([[0, 0], [1, 1]]);
    expect(n.curve.b).toEqual([[0, 0], [1, 1]]);
  });

  it("repairs masks: old single shape, dropped parts, limits and switches", () => {
    const radial = { type: "radial", cx: 0.5, cy: 0.5, rx: 0.2, ry: 0.2, angle: 0, feather: 0.5 };
    const s1 = { type: "luma", lo: 0, hi: 0.5, feather: 0.1 };
    const s2 = { type: "colour", hue: 30, range: 20, feather: 0.2 };
    const masks: unknown[] = [
      { id: "a", shape: radial, on: 0, amount: 0 },
      { id: 7, name: "numeric" },
      { id: "b", parts: [null, { mode: "subtract", shape: s1, extra: 1 }, { shape: s2 }], shape: radial, invert: 1 },
    ];
    for (let i = 0; i < 8; i++) masks.push({ id: `m${i}` });
    const n = normaliseSettings({ masks });
    expect(n.masks.map((m) => m.id)).toEqual(["a", "b", "m0", "m1", "m2", "m3", "m4", "m5"]);
    const [a, b, m0] = n.masks;
    expect(a).not.toHaveProperty("shape");
    expect(a.parts).toEqual([{ mode: "add", shape: radial }]);
    expect(a.on).toBe(true);
    expect(a.amount).toBe(0);
    expect(a.name).toBe("Mask");
    expect(b.parts).toEqual([{ mode: "add", shape: s1 }, { mode: "add", shape: s2 }]);
    expect(b.invert).toBe(true);
    expect(b).not.toHaveProperty("shape");
    expect(m0.adj).toEqual(zeroAdj());
    expect(m0.amount).toBe(100);
    expect(normaliseSettings({ masks: [{ id: "z", on: false }] }).masks[0].on).toBe(false);
  });

  it("repairs objects and the backdrop prompt", () => {
    const n = normaliseSettings({
      backdrop: { on: true, points: "none" },
      objects: [
        { id: "o1", src: "/a.jpg", x: 0.2, q: { auto: false }, shadow: { on: true, strength: 10 } },
        { id: "o2" },
        { id: "o3", src: "/b.jpg" },
      ],
    });
    expect(n.backdrop.points).toEqual([]);
    expect(n.backdrop.on).toBe(true);
    expect(n.objects.map((o) => o.id)).toEqual(["o1", "o3"]);
    const [o1, o3] = n.objects;
    expect(o1.x).toBe(0.2);
    expect(o1.y).toBe(0.5);
    expect(o1.name).toBe("Object");
    expect(o1.q).toEqual({ auto: false, points: [] });
    expect(o1.shadow).toEqual({ on: true, strength: 10, angle: 70, length: 60, soft: 40 });
    expect(o3.name).toBe("Object");
    expect(o3.q).toEqual({ auto: true, points: [] });
  });

  it("fails on groups that are present but not records", () => {
    expect(() => normaliseSettings({ hsl: null })).toThrow();
    expect(() => normaliseSettings({ curve: 3 })).toThrow();
    expect(() => normaliseSettings({ backdrop: "x" })).toThrow();
  });
});
