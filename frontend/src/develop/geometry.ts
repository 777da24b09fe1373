// Output geometry beside the renderer: quarter turns, long-edge units, the
// whole-sensor crop, the output size and the colour-grading tints.

import type { Rect } from "./rect";
import { fullFrame } from "./rect";
import type { DevelopSettings } from "./settings";

export { FULL_FRAME, fullFrame } from "./rect";

/** Quarter turns reduced to 0..3 (negative counts included). */
export const quarterTurns = (rot: number): number => (((Math.trunc(rot) % 4) + 4) % 4);

/** Factors from picture units to long-edge units. */
export function longK(w: number, h: number): [number, number] {
  const L = Math.max(w, h, 1);
  return [w / L, h / L];
}

type Orientation = Pick<DevelopSettings, "rot" | "flipH" | "flipV">;

/** The crop, in oriented picture units, that shows the whole sensor around the camera frame. */
export function fullSensorCrop(frame: Rect | null | undefined, settings: Orientation): Rect {
  if (!frame) return fullFrame();
  const x0 = -frame.x / frame.w;
  const x1 = (1 - frame.x) / frame.w;
  const y0 = -frame.y / frame.h;
  const y1 = (1 - frame.y) / frame.h;
  let l: number, r: number, t: number, b: number;
  switch (quarterTurns(settings.rot)) {
    case 1:
      [l, r, t, b] = [1 - y1, 1 - y0, x0, x1];
      break;
    case 2:
      [l, r, t, b] = [1 - x1, 1 - x0, 1 - y1, 1 - y0];
      break;
    case 3:
      [l, r, t, b] = [y0, y1, 1 - x1, 1 - x0];
      break;
    default:
      [l, r, t, b] = [x0, x1, y0, y1];
  }
  if (settings.flipH) [l, r] = [1 - r, 1 - l];
  if (settings.flipV) [t, b] = [1 - b, 1 - t];
  return { x: l, y: t, w: r - l, h: b - t };
}

/** The developed output's size in pixels for a W × H picture. */
export function outputSize(W: number, H: number, settings: Pick<DevelopSettings, "rot" | "crop">): { w: number; h: number } {
  const odd = quarterTurns(settings.rot) % 2 === 1;
  const [Wo, Ho] = odd ? [H, W] : [W, H];
  return { w: Math.max(1, Math.round(Wo * settings.crop.w)), h: Math.max(1, Math.round(Ho * settings.crop.h)) };
}

/** The grading tint of one wheel: the hue's full colour less its luminance, times strength / 100. */
export function gradeTint(hue: number, strength: number): [number, number, number] {
  const ch = [5, 3, 1].map((k) => {
    const q = (((k + hue / 60) % 6) + 6) % 6;
    return 1 - Math.max(0, Math.min(q, 4 - q, 1));
  });
  const Y = 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  return [((ch[0] - Y) * strength) / 100, ((ch[1] - Y) * strength) / 100, ((ch[2] - Y) * strength) / 100];
}
