import { describe, expect, it } from "vitest";
import type { KeyedSprite } from "./frameInputs";
import type { Mask, MaskPart, Shape } from "./maskRecords";
import type { Sprite } from "./objectRecords";
import { defaultSettings, mergeSettings, newObject, zeroAdj, type DevelopSettings } from "./settings";
import {
  MAX_LAYERS, MAX_PARTS, PER_100, developUniforms, maskUniforms, objectUniforms, rasterLayers, type PictureGeometry, type Uniforms,
} from "./uniforms";

const PIC: PictureGeometry = { srcW: 400, srcH: 200, frame: { x: 0, y: 0, w: 1, h: 1 }, isFloat: false, lens: null };
const VIEW = { maskShow: -1, refOut: false, seeThrough: "checker" as const };

/** A uniform's values as plain numbers (float32 rounding included). */
const num = (u: Uniforms, name: string): number[] => Array.from(u[name].data);
const one = (u: Uniforms, name: string): number => u[name].data[0];

const linear: Shape = { type: "linear", x0: 0, y0: 0, x1: 1, y1: 1 };
const luma: Shape = { type: "luma", lo: 0.2, hi: 0.8, feather: 0.1 };
const brush: Shape = { type: "brush", strokes: [] };
const subject: Shape = { type: "subject", auto: true, points: [] };
const mask = (id: string, shapes: Shape[], over: Partial<Mask> = {}): Mask => ({
  id, name: id, on: true, invert: false, amount: 100, adj: zeroAdj(),
  parts: shapes.map((shape): MaskPart => ({ mode: "add", shape })), ...over,
});
const withMasks = (masks: Mask[], over: Partial<DevelopSettings> = {}): DevelopSettings => ({ ...defaultSettings(), masks, ...over });

describe("develop uniforms", () => {
  it("divides the slider list by 100 and leaves exposure in stops", () => {
    const s = defaultSettings();
    PER_100.forEach(([, key], i) => ((s[key] as number) = i * 3 - 20));
    s.exposure = 1.5;
    const u = developUniforms(s, PIC, { flipY: 1 });
    PER_100.forEach(([name], i) => expect(one(u, name)).toBeCloseTo((i * 3 - 20) / 100, 6));
    expect(one(u, "uExposure")).toBe(1.5);
    expect(new Set(PER_100.map(([name]) => name)).size).toBe(PER_100.length);
  });

  it.each([
    // rot, crop, expected oriented size, rot code and output aspect
    [0, { x: 0, y: 0, w: 1, h: 1 }, [400, 200], 0, 2],
    [1, { x: 0, y: 0, w: 1, h: 1 }, [200, 400], 1, 0.5],
    [-1, { x: 0, y: 0, w: 0.5, h: 1 }, [200, 400], 3, 0.25],
    [6, { x: 0.1, y: 0.2, w: 0.5, h: 0.25 }, [400, 200], 2, 4],
  ] as const)("orients a 400 × 200 picture at rot %s", (rot, crop, size, code, aspect) => {
    const u = developUniforms({ ...defaultSettings(), rot, crop: { ...crop } }, PIC, { flipY: -1 });
    expect(num(u, "uOriSize")).toEqual(size);
    expect(one(u, "uRot")).toBe(code);
    expect(one(u, "uOutAspect")).toBeCloseTo(aspect, 6);
    expect(one(u, "uFlipY")).toBe(-1);
  });

  it("takes the view's crop over the settings' and the camera frame's size for the picture", () => {
    const pic = { ...PIC, frame: { x: 0.1, y: 0, w: 0.5, h: 1 } };
    const u = developUniforms(defaultSettings(), pic, { flipY: 1, crop: { x: 0.25, y: 0.25, w: 0.5, h: 0.5 } });
    expect(num(u, "uCrop")).toEqual([0.25, 0.25, 0.5, 0.5]);
    expect(num(u, "uOriSize")).toEqual([200, 200]);
    expect(num(u, "uSrcSize")).toEqual([400, 200]);
  });

  it.each([
    // settings.lens, source lens, sensor data, profile → lens unit, camera look
    [true, true, true, "camera", 0.5, 1],
    [false, true, true, "camera", 0, 1],
    [true, false, true, "linear", 0, 0],
    [true, true, false, "camera", 0.5, 0],
  ] as const)("lens %s on a source with lens %s, sensor %s, profile %s", (on, has, isFloat, profile, unit, look) => {
    const lens = has ? { unit: 0.5, a: 0.01, b: 0.02, c: 0.03, scale: 1.1 } : null;
    const u = developUniforms({ ...defaultSettings(), lens: on, profile }, { ...PIC, isFloat, lens }, { flipY: 1 });
    expect(one(u, "uLensUnit")).toBe(unit);
    expect(num(u, "uLens")[3]).toBeCloseTo(unit ? 1.1 : 1, 6);
    expect(one(u, "uCameraLook")).toBe(look);
  });
});

describe("mask uniforms", () => {
  it("lays masks' parts out in runs, with layers for brush and subject parts only", () => {
    const s = withMasks([
      mask("a", [linear, brush], { adj: { ...zeroAdj(), exposure: 0.7, contrast: 40 } }),
      mask("b", [], { on: false }),
      mask("c", [subject, luma], { invert: true, amount: 30 }),
    ]);
    const { values, layers } = maskUniforms(s, 400, 200, VIEW);
    expect(one(values, "uMaskN")).toBe(3);
    expect(num(values, "uMaskStart").slice(0, 3)).toEqual([0, 2, 2]);
    expect(num(values, "uMaskCount").slice(0, 3)).toEqual([2, 0, 2]);
    expect(num(values, "uPartType").slice(0, 4)).toEqual([0, 2, 2, 3]);
    expect(num(values, "uPartLayer").slice(0, 4)).toEqual([0, 0, 1, 0]);
    expect(num(values, "uMaskC").slice(0, 9).map((v) => Math.round(v * 100) / 100)).toEqual([0, 1, 0, 0, 0, 0, 1, 0.3, 0]);
    const adj = num(values, "uMaskAdj");
    expect(adj[0]).toBeCloseTo(0.7, 6);
    expect(adj[1]).toBeCloseTo(0.4, 6);
    expect(one(values, "uNeedRef")).toBe(1);
    expect(layers).toBe(2);
    expect(rasterLayers(s)).toEqual([
      { kind: "brush", id: "a:1", strokes: [] },
      { kind: "subject", prompts: subject },
    ]);
  });

  it("drops parts past the part limit and raster parts past the layer limit", () => {
    const s = withMasks([
      mask("r", Array.from({ length: MAX_LAYERS + 2 }, () => brush)),
      mask("l", Array.from({ length: MAX_PARTS }, () => linear)),
    ]);
    const { values, layers } = maskUniforms(s, 400, 200, VIEW);
    expect(num(values, "uMaskCount").slice(0, 2)).toEqual([MAX_LAYERS, MAX_PARTS - MAX_LAYERS]);
    expect(layers).toBe(MAX_LAYERS);
    expect(rasterLayers(s).map((n) => (n.kind === "brush" ? n.id : n.kind))).toEqual(
      Array.from({ length: MAX_LAYERS }, (_, i) => `r:${i}`),
    );
    expect(num(values, "uPartLayer").slice(0, MAX_LAYERS)).toEqual(Array.from({ length: MAX_LAYERS }, (_, i) => i));
  });

  it.each([
    // fill, see-through, refOut → back mode, colour
    ["transparent", "checker", false, 3, [1, 1, 1]],
    ["transparent", "alpha", false, 1, [1, 1, 1]],
    ["transparent", "white", false, 2, [1, 1, 1]],
    ["colour", "alpha", false, 2, [0, 1, 0]],
    ["colour", "checker", true, 0, [0, 1, 0]],
  ] as const)("backdrop %s seen through %s (reference %s)", (fill, seeThrough, refOut, mode, colour) => {
    const s = mergeSettings(withMasks([mask("a", [brush])]), { backdrop: { on: true, fill, colour: "#00ff00" } });
    const { values, layers } = maskUniforms(s, 400, 200, { maskShow: -1, refOut, seeThrough });
    expect(one(values, "uBackMode")).toBe(mode);
    expect(one(values, "uBackLayer")).toBe(refOut ? 0 : 1);
    expect(num(values, "uBackColour")).toEqual(colour);
    expect(layers).toBe(refOut ? 1 : 2);
    expect(rasterLayers(s).map((n) => n.kind)).toEqual(["brush", "backdrop"]);
  });

  it("gives the backdrop no layer when the masks took them all, and shows only a mask that exists", () => {
    const full = withMasks([mask("r", Array.from({ length: MAX_LAYERS }, () => brush))]);
    const s = mergeSettings(full, { backdrop: { on: true } });
    const { values, layers } = maskUniforms(s, 400, 200, { ...VIEW, maskShow: 3 });
    expect(one(values, "uBackMode")).toBe(0);
    expect(layers).toBe(MAX_LAYERS);
    expect(one(values, "uMaskShow")).toBe(-1);
    expect(one(maskUniforms(s, 400, 200, { ...VIEW, maskShow: 0 }).values, "uMaskShow")).toBe(0);
    expect(num(maskUniforms(mergeSettings(s, { backdrop: { fill: "colour", colour: "#zz80xy" } }), 1, 1, VIEW).values, "uBackColour")).toEqual([0, 0x80 / 255, 0].map(Math.fround));
  });
});

describe("object uniforms", () => {
  const sprite = (over: Partial<Sprite> = {}): KeyedSprite => ({
    key: "k",
    sprite: { data: new Uint8Array(4), w: 1, h: 1, mean: [0.18, 0.18, 0.18], foot: 1, own: false, empty: false, stamp: 1, ...over },
  });

  it("draws the first objects that are on and have a sprite, up to six", () => {
    const objects = Array.from({ length: 10 }, (_, i) => ({ ...newObject("/o.jpg", `o${i}`, 0.5, 0.5), on: i !== 1 }));
    const sprites = objects.map((_, i) => (i === 2 ? undefined : i === 3 ? sprite({ empty: true }) : sprite()));
    const { values, slots } = objectUniforms({ ...defaultSettings(), objects }, { sprites }, 400, 200);
    expect(slots).toEqual([0, 4, 5, 6, 7, 8]);
    expect(one(values, "uObjN")).toBe(6);
    const none = objectUniforms({ ...defaultSettings(), objects }, { sprites: [] }, 400, 200);
    expect(none.slots).toEqual([]);
    expect(one(none.values, "uObjN")).toBe(0);
  });
});
