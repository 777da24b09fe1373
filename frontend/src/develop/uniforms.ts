// The develop shader's uniform values for a frame: the settings, the loaded
// picture and the frame's inputs turned into numbers, with no graphics context,
// so that every value can be checked without a device.

import type { FrameInputs, RasterNeed } from "./frameInputs";
import { gradeTint, longK, quarterTurns } from "./geometry";
import type { Sprite, Vec3 } from "./objectRecords";
import { objectUniform } from "./placement";
import type { Rect } from "./rect";
import { BACK_MODE, MAX_MASKS, MAX_OBJECTS, MAX_PARTS, PART_MODE } from "./codes";
import { DEVELOP_PARAMS, MASK_PARAMS, sliderUniforms } from "./params";
import { BAND_HUES, type DevelopSettings } from "./settings";
import { maskUniform } from "./shapes";
import type { SourceLens } from "./source";

export { MAX_MASKS, MAX_OBJECTS, MAX_PARTS };
/** Coverage layers (brush, subject and backdrop rasters) the shader holds. */
export const MAX_LAYERS = 8;

/** The sliders the shader reads as value / 100, by uniform name. */
export const PER_100: ReadonlyArray<readonly [string, keyof DevelopSettings]> = DEVELOP_PARAMS.filter((p) => p.scale === 100).map(
  (p) => [p.uniform, p.key] as const,
);

export type SeeThrough = "checker" | "alpha" | "white";

/** One uniform's value: ints (uniform1iv) or floats in vectors of `size` (uniform{size}fv). */
export type Uniform = { kind: "int"; data: Int32Array } | { kind: "float"; size: 1 | 2 | 3 | 4; data: Float32Array };
export type Uniforms = Record<string, Uniform>;

const ints = (data: ArrayLike<number>): Uniform => ({ kind: "int", data: Int32Array.from(data) });
const floats = (size: 1 | 2 | 3 | 4, data: ArrayLike<number>): Uniform => ({ kind: "float", size, data: Float32Array.from(data) });

/** The loaded source as the shader sees it. */
export interface PictureGeometry {
  srcW: number;
  srcH: number;
  /** The camera frame inside the source, in source units. */
  frame: Rect;
  /** Sensor data (linear light) rather than an 8-bit picture. */
  isFloat: boolean;
  lens: SourceLens | null;
}

/** How this frame is drawn, beside the settings. */
export interface FrameView {
  /** 1 draws rows top first on the screen, -1 for reading back. */
  flipY: number;
  /** A crop that replaces the settings' own (a sampling window, the whole frame while cropping). */
  crop?: Rect;
  /** The mask whose overlay is shown, -1 for none. */
  maskShow: number;
  /** Draw the reference colour that ranges compare, instead of the developed colour. */
  refOut: boolean;
  seeThrough: SeeThrough;
}

/** "#rrggbb" as three 0..1 channels; a group that is not two hex digits gives 0. */
export function hexColour(text: string): [number, number, number] {
  const s = typeof text === "string" ? text : "";
  return [1, 3, 5].map((i) => {
    const g = s.slice(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(g) ? parseInt(g, 16) / 255 : 0;
  }) as [number, number, number];
}

interface PlacedPart {
  mask: number;
  part: number;
  /** The coverage layer of a brush or subject part, -1 for the others. */
  layer: number;
}

/**
 * The parts the shader holds, mask by mask in stored order, and the coverage
 * layers they and the backdrop take: parts past the part limit and raster parts
 * past the layer limit are left out; the backdrop takes a layer only if one is left.
 */
function placeParts(settings: DevelopSettings): { parts: PlacedPart[]; needs: RasterNeed[]; backdrop: number } {
  const parts: PlacedPart[] = [];
  const needs: RasterNeed[] = [];
  (settings.masks ?? []).slice(0, MAX_MASKS).forEach((mask, i) => {
    (mask.parts ?? []).forEach((p, n) => {
      const shape = p?.shape;
      if (!shape) return;
      const raster = shape.type === "brush" || shape.type === "subject";
      if (parts.length >= MAX_PARTS || (raster && needs.length >= MAX_LAYERS)) return;
      let layer = -1;
      if (shape.type === "brush") {
        layer = needs.length;
        needs.push({ kind: "brush", id: `${mask.id}:${n}`, strokes: shape.strokes ?? [] });
      } else if (shape.type === "subject") {
        layer = needs.length;
        needs.push({ kind: "subject", prompts: shape });
      }
      parts.push({ mask: i, part: n, layer });
    });
  });
  let backdrop = -1;
  const bd = settings.backdrop;
  if (bd?.on && needs.length < MAX_LAYERS) {
    backdrop = needs.length;
    needs.push({ kind: "backdrop", prompts: bd });
  }
  return { parts, needs, backdrop };
}

/** The coverage rasters a frame of these settings draws, in layer order. */
export function rasterLayers(settings: DevelopSettings): RasterNeed[] {
  return placeParts(settings).needs;
}

/** The mask and backdrop uniforms, and how many coverage layers they read. */
export function maskUniforms(
  settings: DevelopSettings, picW: number, picH: number, view: Pick<FrameView, "maskShow" | "refOut" | "seeThrough">,
): { values: Uniforms; layers: number } {
  const masks = (settings.masks ?? []).slice(0, MAX_MASKS);
  const { parts, needs, backdrop } = placeParts(settings);
  const maskC = new Float32Array(MAX_MASKS * 3);
  const maskAdj = new Float32Array(MAX_MASKS * MASK_PARAMS.length);
  const maskStart = new Int32Array(MAX_MASKS);
  const maskCount = new Int32Array(MAX_MASKS);
  const partType = new Int32Array(MAX_PARTS);
  const partMode = new Int32Array(MAX_PARTS);
  const partA = new Float32Array(MAX_PARTS * 4);
  const partB = new Float32Array(MAX_PARTS * 4);
  const partLayer = new Float32Array(MAX_PARTS);
  let needRef = view.refOut;

  masks.forEach((mask, i) => {
    maskC[i * 3] = mask.invert ? 1 : 0;
    maskC[i * 3 + 1] = mask.on ? (Number(mask.amount) || 0) / 100 : 0;
    MASK_PARAMS.forEach((p, n) => {
      maskAdj[i * MASK_PARAMS.length + n] = (Number(mask.adj?.[p.key]) || 0) / p.scale;
    });
  });
  parts.forEach((placed, k) => {
    maskCount[placed.mask]++;
    const p = masks[placed.mask].parts[placed.part];
    const su = maskUniform(p.shape, picW, picH);
    partType[k] = su.type;
    partA.set(su.a, k * 4);
    partB.set(su.b, k * 4);
    partMode[k] = p.mode === "subtract" ? PART_MODE.subtract : p.mode === "intersect" ? PART_MODE.intersect : PART_MODE.add;
    if (p.shape.type === "luma" || p.shape.type === "colour") needRef = true;
    if (placed.layer >= 0) partLayer[k] = placed.layer;
  });
  // Parts are placed mask by mask, so each mask's run starts where the ones before it end.
  for (let i = 1; i < masks.length; i++) maskStart[i] = maskStart[i - 1] + maskCount[i - 1];

  const bd = settings.backdrop;
  const active = backdrop >= 0 && !view.refOut;
  const flat = bd?.fill === "colour" || view.seeThrough === "white";
  const colour = bd?.fill === "colour" ? bd.colour : "#ffffff";
  const backMode = !active ? BACK_MODE.off : flat ? BACK_MODE.colour : view.seeThrough === "alpha" ? BACK_MODE.alpha : BACK_MODE.checker;
  const maskShow = view.maskShow >= 0 && view.maskShow < masks.length ? view.maskShow : -1;

  return {
    values: {
      uMaskN: ints([masks.length]),
      uMaskC: floats(3, maskC),
      uMaskAdj: floats(1, maskAdj),
      uMaskStart: ints(maskStart),
      uMaskCount: ints(maskCount),
      uPartType: ints(partType),
      uPartMode: ints(partMode),
      uPartA: floats(4, partA),
      uPartB: floats(4, partB),
      uPartLayer: floats(1, partLayer),
      uPicK: floats(2, longK(picW, picH)),
      uMaskShow: ints([maskShow]),
      uNeedRef: ints([needRef ? 1 : 0]),
      uRefOut: ints([view.refOut ? 1 : 0]),
      uBackMode: ints([backMode]),
      uBackLayer: floats(1, [active ? backdrop : 0]),
      uBackColour: floats(3, hexColour(colour)),
    },
    layers: active ? needs.length : backdrop >= 0 ? backdrop : needs.length,
  };
}

/**
 * The added-object uniforms: the first objects that are on and have a sprite
 * that is not empty, up to the limit; `slots` names the sprite each one draws.
 */
export function objectUniforms(
  settings: DevelopSettings, inputs: Pick<FrameInputs, "sprites" | "scene">, picW: number, picH: number,
): { values: Uniforms; slots: number[] } {
  const U = new Float32Array(MAX_OBJECTS * 3);
  const V = new Float32Array(MAX_OBJECTS * 3);
  const SU = new Float32Array(MAX_OBJECTS * 3);
  const SV = new Float32Array(MAX_OBJECTS * 3);
  const gain = new Float32Array(MAX_OBJECTS * 4);
  const fx = new Float32Array(MAX_OBJECTS * 4);
  const sh = new Float32Array(MAX_OBJECTS * 4);
  const slots: number[] = [];
  const scene: Vec3 | undefined = inputs.scene;
  (settings.objects ?? []).forEach((o, i) => {
    if (slots.length >= MAX_OBJECTS || !o.on) return;
    const sprite: Sprite | undefined = inputs.sprites[i]?.sprite;
    if (!sprite || sprite.empty) return;
    const s = slots.length;
    const ou = objectUniform(o, sprite, picW, picH, scene);
    U.set(ou.u, s * 3);
    V.set(ou.v, s * 3);
    SU.set(ou.su, s * 3);
    SV.set(ou.sv, s * 3);
    gain.set(ou.gain, s * 4);
    fx.set(ou.fx, s * 4);
    sh.set(ou.sh, s * 4);
    slots.push(i);
  });
  return {
    values: {
      uObjN: ints([slots.length]),
      uObjU: floats(3, U),
      uObjV: floats(3, V),
      uObjSU: floats(3, SU),
      uObjSV: floats(3, SV),
      uObjGain: floats(4, gain),
      uObjFx: floats(4, fx),
      uObjSh: floats(4, sh),
    },
    slots,
  };
}

/** The geometry, tone and colour uniforms (everything but masks, objects and samplers). */
export function developUniforms(settings: DevelopSettings, pic: PictureGeometry, view: Pick<FrameView, "flipY" | "crop">): Uniforms {
  const picW = pic.srcW * pic.frame.w;
  const picH = pic.srcH * pic.frame.h;
  const c = view.crop ?? settings.crop;
  const r = quarterTurns(settings.rot);
  const [Wo, Ho] = r % 2 === 1 ? [picH, picW] : [picW, picH];
  const lens = settings.lens && pic.lens ? pic.lens : null;
  const per = (list: number[]) => Array.from({ length: 8 }, (_, i) => (Number(list[i]) || 0) / 100);
  const g = settings.grade;
  const values: Uniforms = {
    uSrcSize: floats(2, [pic.srcW, pic.srcH]),
    uFrame: floats(4, [pic.frame.x, pic.frame.y, pic.frame.w, pic.frame.h]),
    uOriSize: floats(2, [Wo, Ho]),
    uCrop: floats(4, [c.x, c.y, c.w, c.h]),
    uAngle: floats(1, [(settings.angle * Math.PI) / 180]),
    uRot: ints([r]),
    uFlip: floats(2, [settings.flipH ? 1 : 0, settings.flipV ? 1 : 0]),
    uBlurLod: floats(1, [Math.max(1, Math.log2(Math.max(pic.srcW, pic.srcH, 1)) - 6)]),
    uFlipY: floats(1, [view.flipY]),
    uOutAspect: floats(1, [(Wo * c.w) / Math.max(1, Ho * c.h)]),
    uBw: floats(1, [settings.bw ? 1 : 0]),
    uLensUnit: floats(1, [lens ? lens.unit : 0]),
    uLens: floats(4, lens ? [lens.a, lens.b, lens.c, lens.scale] : [0, 0, 0, 1]),
    uCameraLook: floats(1, [pic.isFloat && settings.profile !== "linear" ? 1 : 0]),
    uHslH: floats(1, per(settings.hsl.h)),
    uHslS: floats(1, per(settings.hsl.s)),
    uHslL: floats(1, per(settings.hsl.l)),
    uHslC: floats(1, BAND_HUES),
    uGradeSh: floats(3, gradeTint(g.sh.h, g.sh.s)),
    uGradeMid: floats(3, gradeTint(g.mid.h, g.mid.s)),
    uGradeHi: floats(3, gradeTint(g.hi.h, g.hi.s)),
    uGradeBalance: floats(1, [g.balance / 100]),
  };
  for (const [name, v] of sliderUniforms(settings)) values[name] = floats(1, [v]);
  return values;
}
