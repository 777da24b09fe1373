/** A rectangle {x, y, w, h}: a crop, a camera frame or a view frame. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const FULL: Readonly<Rect> = Object.freeze({ x: 0, y: 0, w: 1, h: 1 });

/** The whole source or picture; read-only, copy it with `fullFrame()` before changing. */
export const FULL_FRAME: Readonly<Rect> = FULL;

/** A fresh copy of `FULL_FRAME` for callers that may change it. */
export function fullFrame(): Rect {
  return { ...FULL };
}
