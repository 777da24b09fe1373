import type { Rect } from "./rect";

/** Lens distortion record of a sensor picture, scaled to this source. */
export interface SourceLens {
  /** The lens model's unit length in pixels of this source. */
  unit: number;
  a: number;
  b: number;
  c: number;
  scale: number;
}

/** A loaded picture, ready to be handed to `Renderer.setFrom`. */
export interface Source {
  /** "float" for decoded sensor data; anything else is a bitmap. */
  kind: "float" | "bitmap";
  /** kind "float": w · h · 4 half floats, RGBA, rows top first, linear light. */
  data?: Uint16Array;
  /** Other kinds: an upright, downscaled sRGB bitmap; the renderer closes it after uploading. */
  bitmap?: ImageBitmap;
  /** Pixel size of `data` or `bitmap`. */
  w: number;
  h: number;
  /** Absent when the file has no lens data. */
  lens?: SourceLens;
  /** The camera's framing inside the source, as fractions of the full width and height. */
  frame?: Rect;
  path: string;
  /** The photo's size at full resolution, as the loader records it. */
  fullW?: number;
  fullH?: number;
  /** How a RAW file was read; absent for other pictures. */
  rawMode?: "sensor" | "sensor-generic" | "preview";
}
