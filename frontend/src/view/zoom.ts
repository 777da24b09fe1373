// Zoom, pan and picture placement of the develop view, as plain arithmetic so
// that the component only wires pointers and frames to it.

import type { Rect } from "../develop";

/** Long edge, in pixels, at which every photo is first loaded. */
export const VIEW_EDGE = 2560;
/** Enlargement of the loaded pixels beyond which the full size is loaded. */
export const RELOAD_THRESHOLD = 1.1;
export const WHEEL_IN = 1.25;
export const WHEEL_OUT = 0.8;
/** Largest zoom: 800 %. */
export const MAX_ZOOM = 8;
/** A zoom of at most this many times the fit scale returns to Fit. */
export const FIT_SNAP = 1.02;
export const MARGIN = 14;
export const CROP_MARGIN = 36;
export const HISTOGRAM_DELAY_MS = 140;

/**
 * `scale` is null at Fit, else device pixels per pixel of the full-size
 * picture; `x`, `y` are the pan offset in CSS pixels, limited only when drawn.
 */
export interface Zoom {
  scale: number | null;
  x: number;
  y: number;
}

export const FIT: Zoom = Object.freeze({ scale: null, x: 0, y: 0 }) as Zoom;

export interface Size {
  w: number;
  h: number;
}

export interface PlaceInput {
  /** The view's client size in CSS pixels. */
  W: number;
  H: number;
  /** Device pixel ratio. */
  r: number;
  cropping: boolean;
  zoom: Zoom;
  /** Output size of the loaded pixels. */
  U: Size;
  /** Output size of the full-size picture. */
  F: Size;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Where the picture goes, in CSS pixels relative to the view's top-left corner. */
export function placePicture({ W, H, r, cropping, zoom, U, F }: PlaceInput): Rect {
  const M = cropping ? CROP_MARGIN : MARGIN;
  const m = Math.min((W - 2 * M) / U.w, (H - 2 * M) / U.h);
  const k = zoom.scale === null || cropping ? m : (zoom.scale * F.w) / U.w / r;
  const w = U.w * k;
  const h = U.h * k;
  const Lx = Math.max(0, (w - W) / 2 + M);
  const Ly = Math.max(0, (h - H) / 2 + M);
  const x = (W - w) / 2 + (cropping ? 0 : clamp(zoom.x, -Lx, Lx));
  const y = (H - h) / 2 + (cropping ? 0 : clamp(zoom.y, -Ly, Ly));
  return { x, y, w, h };
}

/** The zoom after a new scale: at most 1.02 × fit goes back to Fit (offset 0); otherwise the offset stays. */
export function zoomTo(zoom: Zoom, scale: number, fit: number): Zoom {
  const s = Math.min(MAX_ZOOM, scale);
  if (s <= FIT_SNAP * fit) return FIT;
  return { ...zoom, scale: s };
}

/** One wheel event: up (negative delta) zooms in by 1.25, down out by 0.8. */
export function wheelZoom(zoom: Zoom, fit: number, deltaY: number): Zoom {
  const current = zoom.scale ?? fit;
  return zoomTo(zoom, current * (deltaY < 0 ? WHEEL_IN : WHEEL_OUT), fit);
}

/** Double-click: Fit goes to 100 %, any zoom back to Fit. */
export function toggleZoom(zoom: Zoom): Zoom {
  return zoom.scale === null ? { ...zoom, scale: 1 } : FIT;
}

/** The fit scale in `scale` units: device pixels of the drawn width per full-size output pixel. */
export function fitScaleOf(frameW: number, r: number, fullOut: Size | null): number {
  if (frameW <= 0 || !fullOut || fullOut.w <= 0) return 1;
  return (frameW * r) / fullOut.w;
}

/** Whether zooming to `scale` should load the full-size picture. */
export function needsFullSize(scale: number | null, full: { w: number; loaded: boolean }, picW: number): boolean {
  return scale !== null && !full.loaded && full.w > 0 && scale * full.w > picW * RELOAD_THRESHOLD;
}

export function distance(a: { x: number; y: number }, b: { x: number; y: number }): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}
