// Mask shapes in the numbers the shader reads, and the reference colour that
// luminance and colour ranges are compared with.

import { PART_TYPE } from "./codes";

import { longK } from "./geometry";
import type { Shape } from "./maskRecords";

/** A mask shape in the numbers the shader reads. */
export interface ShapeUniform {
  type: number;
  a: [number, number, number, number];
  b: [number, number, number, number];
}

/** Luminance 0..1, hue in degrees 0..360 and saturation 0..1 of a colour. */
export interface RefColour {
  luma: number;
  hue: number;
  sat: number;
}

const hueMod = (h: number) => (((h % 360) + 360) % 360);

/** A shape's shader numbers on a W × H picture. */
export function maskUniform(shape: Shape, W: number, H: number): ShapeUniform {
  const [kx, ky] = longK(W, H);
  switch (shape.type) {
    case "linear":
      return { type: PART_TYPE.linear, a: [shape.x0 * kx, shape.y0 * ky, shape.x1 * kx, shape.y1 * ky], b: [0, 0, 0, 0] };
    case "radial": {
      const phi = (shape.angle * Math.PI) / 180;
      return {
        type: PART_TYPE.radial,
        a: [shape.cx * kx, shape.cy * ky, Math.max(shape.rx, 0.0001), Math.max(shape.ry, 0.0001)],
        b: [Math.cos(phi), Math.sin(phi), Math.min(1, Math.max(0.004, shape.feather)), 0],
      };
    }
    case "luma":
      return {
        type: PART_TYPE.luma,
        a: [Math.min(shape.lo, shape.hi), Math.max(shape.lo, shape.hi), Math.max(0.002, shape.feather * 0.25), 0],
        b: [0, 0, 0, 0],
      };
    case "colour":
      return {
        type: PART_TYPE.colour,
        a: [hueMod(shape.hue) / 360, Math.max(1, shape.range) / 360, Math.max(0.002, (shape.feather * 60) / 360), 0],
        b: [0, 0, 0, 0],
      };
    default:
      return { type: PART_TYPE.layer, a: [0, 0, 0, 0], b: [0, 0, 0, 0] };
  }
}

/** Luminance, hue and saturation of a colour with channels in 0..1. */
export function refOf(r: number, g: number, b: number): RefColour {
  const mx = Math.max(r, g, b);
  const d = mx - Math.min(r, g, b);
  let sector = 0;
  if (d >= 1e-9) {
    if (mx === r) sector = (((g - b) / d + 6) % 6);
    else if (mx === g) sector = (b - r) / d + 2;
    else sector = (r - g) / d + 4;
  }
  const luma = Math.min(1, Math.max(0, 0.2126 * r + 0.7152 * g + 0.0722 * b));
  return { luma, hue: sector * 60, sat: mx > 0 ? d / mx : 0 };
}
