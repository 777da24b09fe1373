// Records of local adjustments as they are stored inside a photo's settings,
// and the coverage raster the renderer lays over the source for a brush or subject part.

import type { MaskAdjustValues } from "./params";

/** What the subject model is asked for: automatic, or prompt numbers in triples x, y, label. */
export interface PromptSet {
  auto: boolean;
  points: number[];
}

export interface Stroke {
  /** Brush radius as a fraction of the picture's longer side. */
  size: number;
  feather: number;
  flow: number;
  erase: boolean;
  /** x0, y0, x1, y1, … in picture coordinates. */
  pts: number[];
}

export interface LinearShape {
  type: "linear";
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface RadialShape {
  type: "radial";
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  angle: number;
  feather: number;
}

export interface LumaShape {
  type: "luma";
  lo: number;
  hi: number;
  feather: number;
}

export interface ColourShape {
  type: "colour";
  hue: number;
  range: number;
  feather: number;
}

export interface BrushShape {
  type: "brush";
  strokes: Stroke[];
}

export interface SubjectShape extends PromptSet {
  type: "subject";
}

export type Shape = LinearShape | RadialShape | LumaShape | ColourShape | BrushShape | SubjectShape;

export type PartMode = "add" | "subtract" | "intersect";

export interface MaskPart {
  /** Stored texts other than the three modes are drawn as "add". */
  mode: PartMode | string;
  shape: Shape;
}

/** A mask's fourteen slider values, keyed by the names of `ADJ_KEYS`. */
/** A mask's slider values, keyed by the names of `ADJ_KEYS`. */
export type MaskAdjust = MaskAdjustValues;

export interface Mask {
  id: string;
  name: string;
  on: boolean;
  invert: boolean;
  amount: number;
  parts: MaskPart[];
  adj: MaskAdjust;
}

/** A single-channel coverage picture laid over the whole loaded source. */
export interface Raster {
  data: Uint8Array;
  w: number;
  h: number;
  version: number;
  marks: string[];
}
