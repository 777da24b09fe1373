// The arithmetic of the on-photo mask handles: where dots and guide lines sit
// on the screen, what dragging each dot does to its shape, and the brush's
// ring, point spacing, size keys and stroke labels.

import type { DevelopSettings } from "../develop";
import { longK, picToView, viewToPic } from "./geometry";
import { round5 } from "./model";
import type { LinearShape, Mask, RadialShape, Stroke } from "../develop";

type Geometry = Pick<DevelopSettings, "crop" | "angle" | "rot" | "flipH" | "flipV">;

/** Where the developed picture is drawn inside the view, in CSS pixels. */
export interface ViewFrame {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Pt = [number, number];

/** Maps between picture units and CSS pixels of the handles' box. */
export interface Mapper {
  toScreen(u: number, v: number): Pt;
  toPicture(px: number, py: number): Pt;
  kx: number;
  ky: number;
}

export function mapper(settings: Geometry, W: number, H: number, frame: ViewFrame): Mapper {
  const [kx, ky] = longK(W, H);
  return {
    kx,
    ky,
    toScreen(u, v) {
      const [a, b] = picToView(u, v, settings, W, H);
      return [frame.x + a * frame.w, frame.y + b * frame.h];
    },
    toPicture(px, py) {
      return viewToPic((px - frame.x) / frame.w, (py - frame.y) / frame.h, settings, W, H);
    },
  };
}

/** A guide line in picture units. */
export interface Guide {
  a: Pt;
  b: Pt;
  dashed: boolean;
}

export interface Dot {
  key: string;
  at: Pt;
  large: boolean;
  label: string;
}

export function gradientGuides(s: LinearShape, kx: number, ky: number): Guide[] {
  const dx = (s.x1 - s.x0) * kx;
  const dy = (s.y1 - s.y0) * ky;
  const len = Math.hypot(dx, dy) || 0.000001;
  // Three long-edge units across, so the lines run past the picture's edges.
  const nx = ((-dy / len) * 3) / kx;
  const ny = ((dx / len) * 3) / ky;
  return [
    { a: [s.x0 - nx, s.y0 - ny], b: [s.x0 + nx, s.y0 + ny], dashed: false },
    { a: [s.x1 - nx, s.y1 - ny], b: [s.x1 + nx, s.y1 + ny], dashed: true },
    { a: [s.x0, s.y0], b: [s.x1, s.y1], dashed: false },
  ];
}

export function gradientDots(s: LinearShape): Dot[] {
  return [
    { key: "start", at: [s.x0, s.y0], large: true, label: "Gradient start: full effect" },
    { key: "end", at: [s.x1, s.y1], large: false, label: "Gradient end: no effect" },
    { key: "mid", at: [(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2], large: false, label: "Move the gradient" },
  ];
}

export function moveGradient(s: LinearShape, dot: string, [u, v]: Pt): LinearShape {
  switch (dot) {
    case "start":
      return { ...s, x0: round5(u), y0: round5(v) };
    case "end":
      return { ...s, x1: round5(u), y1: round5(v) };
    default: {
      const du = u - (s.x0 + s.x1) / 2;
      const dv = v - (s.y0 + s.y1) / 2;
      return { ...s, x0: round5(s.x0 + du), y0: round5(s.y0 + dv), x1: round5(s.x1 + du), y1: round5(s.y1 + dv) };
    }
  }
}

/** The oval's point at (p, q) of the unit circle, in picture units. */
export function ovalPoint(s: RadialShape, p: number, q: number, kx: number, ky: number): Pt {
  const phi = (s.angle * Math.PI) / 180;
  const c = Math.cos(phi);
  const sn = Math.sin(phi);
  return [s.cx + (p * s.rx * c - q * s.ry * sn) / kx, s.cy + (p * s.rx * sn + q * s.ry * c) / ky];
}

/** 73 outline points, the last equal to the first. */
export function ovalOutline(s: RadialShape, kx: number, ky: number): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i <= 72; i++) {
    const t = (i / 72) * 2 * Math.PI;
    out.push(i === 72 ? out[0] : ovalPoint(s, Math.cos(t), Math.sin(t), kx, ky));
  }
  return out;
}

export function ovalDots(s: RadialShape, kx: number, ky: number): Dot[] {
  return [
    { key: "centre", at: [s.cx, s.cy], large: true, label: "Move the oval" },
    { key: "w+", at: ovalPoint(s, 1, 0, kx, ky), large: false, label: "Oval width" },
    { key: "w-", at: ovalPoint(s, -1, 0, kx, ky), large: false, label: "Oval width" },
    { key: "h+", at: ovalPoint(s, 0, 1, kx, ky), large: false, label: "Oval height" },
    { key: "h-", at: ovalPoint(s, 0, -1, kx, ky), large: false, label: "Oval height" },
  ];
}

/** The dragged oval and its history label. */
export function moveOval(s: RadialShape, dot: string, [u, v]: Pt, kx: number, ky: number): [RadialShape, string] {
  if (dot === "centre") return [{ ...s, cx: round5(u), cy: round5(v) }, "Move oval"];
  const phi = (s.angle * Math.PI) / 180;
  const c = Math.cos(phi);
  const sn = Math.sin(phi);
  const dx = (u - s.cx) * kx;
  const dy = (v - s.cy) * ky;
  if (dot.startsWith("w")) return [{ ...s, rx: round5(Math.max(0.01, Math.abs(dx * c + dy * sn))) }, "Size oval"];
  return [{ ...s, ry: round5(Math.max(0.01, Math.abs(-dx * sn + dy * c))) }, "Size oval"];
}

/** The brush radius in CSS pixels as drawn at the current zoom, crop and angle. */
export function ringRadius(m: Mapper, size: number): number {
  const [ax, ay] = m.toScreen(0.5, 0.5);
  const [bx, by] = m.toScreen(0.5 + size / m.kx, 0.5);
  return Math.hypot(bx - ax, by - ay);
}

/** How far the pointer must travel before a stroke takes another point. */
export const pointSpacing = (ring: number): number => Math.max(1.5, 0.12 * ring);

/** The brush size after "[" or "]". */
export function bracketSize(size: number, key: "[" | "]"): number {
  const next = key === "]" ? size * 1.15 : size / 1.15;
  return Math.min(0.25, Math.max(0.0025, next));
}

export function strokeLabel(erase: boolean, baseCount: number): string {
  return (erase ? "Erase" : "Brush") + " stroke " + (baseCount + 1);
}

export function newStroke(tool: { size: number; feather: number; flow: number; erase: boolean }, [u, v]: Pt): Stroke {
  return { size: round5(tool.size), feather: tool.feather, flow: tool.flow, erase: tool.erase, pts: [round5(u), round5(v)] };
}

export function extendStroke(s: Stroke, [u, v]: Pt): Stroke {
  return { ...s, pts: [...s.pts, round5(u), round5(v)] };
}

/** The masks list with one brush part's strokes replaced. */
export function withStrokes(masks: readonly Mask[], id: string, part: number, strokes: Stroke[]): Mask[] {
  return masks.map((m) =>
    m.id !== id
      ? m
      : { ...m, parts: m.parts.map((p, i) => (i === part ? { ...p, shape: { type: "brush" as const, strokes } } : p)) },
  );
}

/** The history label of a tap on a subject part: the last prompt's label says keep (not 0) or remove (0). */
export function tapLabel(points: readonly number[]): string {
  return points.length >= 3 && points[points.length - 1] === 0 ? "Remove from subject" : "Keep in subject";
}
