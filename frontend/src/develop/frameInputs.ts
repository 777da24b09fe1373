// What a frame needs besides the settings: the coverage rasters of its brush
// and subject parts, the sprites of its added objects and the photo's scene
// light. The owner of the caches fills them; the renderer only reads them.

import type { PromptSet, Raster, Stroke } from "./maskRecords";
import type { Sprite, Vec3 } from "./objectRecords";
import type { Rect } from "./rect";

/** A raster with the name its upload is remembered by. */
export interface KeyedRaster {
  key: string;
  raster: Raster;
}

/** A sprite with the name its upload is remembered by. */
export interface KeyedSprite {
  key: string;
  sprite: Sprite;
}

/** One coverage layer a frame draws, in the order `rasterLayers` lists them. */
export type RasterNeed =
  | { kind: "brush"; /** the mask id and part index, "id:n" */ id: string; strokes: Stroke[] }
  | { kind: "subject"; prompts: PromptSet }
  | { kind: "backdrop"; prompts: PromptSet };

export interface FrameInputs {
  /** One raster for each entry of `rasterLayers(settings)`, in that order. */
  layers: readonly (KeyedRaster | undefined)[];
  /** The sprite of each of `settings.objects`, index for index; none where nothing is cached. */
  sprites: readonly (KeyedSprite | undefined)[];
  /** The photo's linear-light mean, which added objects are matched to. */
  scene?: Vec3;
}

/** The size of every raster of a w × h source: long edge at most 2048, never larger than the source. */
export function rasterSize(w: number, h: number): { w: number; h: number } {
  const f = Math.min(1, 2048 / Math.max(w, h, 1));
  return { w: Math.max(1, Math.round(w * f)), h: Math.max(1, Math.round(h * f)) };
}

/** The inputs of a frame without brush, subject, backdrop or objects. */
export const NO_INPUTS: FrameInputs = Object.freeze({ layers: [], sprites: [] });

/** The loaded picture that rasters are laid over: its name, size and camera frame. */
export interface LoadedPicture {
  path: string;
  srcW: number;
  srcH: number;
  frame: Rect;
}
