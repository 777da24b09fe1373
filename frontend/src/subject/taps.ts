// The rules of the background and tap controls, apart from their markup.

import type { Backdrop, DevelopSettings, Rect } from "../develop";
import { picToView, viewToPic } from "../masks";
import type { PromptSet } from "../develop";
import { BACKDROP_TOOL, type ToolState } from "../tools";

export interface BackdropFill {
  text: string;
  patch: Partial<Backdrop>;
}

/** The fixed fill buttons, in order; each one's history label is "Background: " and its text in lower case. */
export const BACKDROP_FILLS: readonly BackdropFill[] = [
  { text: "See-through", patch: { fill: "transparent" } },
  { text: "White", patch: { fill: "colour", colour: "#ffffff" } },
  { text: "Black", patch: { fill: "colour", colour: "#000000" } },
];

export const OUTSIDE_PICTURE = "That spot is outside the picture the subject was found in.";
export const MODEL_FAILED = "The subject model could not start: ";

export function fillLabel(f: BackdropFill): string {
  return "Background: " + f.text.toLowerCase();
}

/** A fill button is chosen when the backdrop has its fill and, for a colour fill, exactly its colour. */
export function fillChosen(b: Backdrop, f: BackdropFill): boolean {
  if (b.fill !== f.patch.fill) return false;
  return f.patch.fill !== "colour" || b.colour === f.patch.colour;
}

/** The tool with the background correction switched on, or off when it was on; `erase` and `pick` cleared. */
export function toggleBackdropTool(tool: ToolState): ToolState {
  return { ...tool, id: tool.id === BACKDROP_TOOL ? null : BACKDROP_TOOL, erase: false, pick: false };
}

/** Two prompt sets ask the model the same thing. */
export function samePrompts(a: Pick<PromptSet, "auto" | "points">, b: Pick<PromptSet, "auto" | "points">): boolean {
  return JSON.stringify([a.auto === true, a.points]) === JSON.stringify([b.auto === true, b.points]);
}

/** Choosing by hand and not tapped yet. */
export function waitingForFirstTap(q: PromptSet): boolean {
  return !q.auto && q.points.length < 3;
}

/** History label of a tap on the background cut-out. */
export function tapLabel(points: readonly number[]): string {
  return points[points.length - 1] !== 0 ? "Keep in cut-out" : "Remove from cut-out";
}

/** The picture size the overlay maps with: the photo's own, or 3 × 2 when unknown. */
export function pictureSize(photo: { width?: number; height?: number }): [number, number] {
  return photo.width && photo.height ? [photo.width, photo.height] : [3, 2];
}

export interface TapDot {
  x: number;
  y: number;
  keep: boolean;
}

/** The taps of an explicit set where the overlay shows them (CSS pixels); box corners are left out. */
export function tapDots(q: PromptSet, settings: DevelopSettings, frame: Rect, W: number, H: number): TapDot[] {
  if (q.auto) return [];
  const dots: TapDot[] = [];
  for (let i = 0; i + 2 < q.points.length; i += 3) {
    const label = q.points[i + 2];
    if (label !== 1 && label !== 0) continue;
    const [vx, vy] = picToView(q.points[i], q.points[i + 1], settings, W, H);
    dots.push({ x: frame.x + vx * frame.w, y: frame.y + vy * frame.h, keep: label === 1 });
  }
  return dots;
}

export type TapDecision =
  | { kind: "pass" }
  | { kind: "ignore" }
  | { kind: "outside" }
  | { kind: "tap"; x: number; y: number; keep: boolean };

export interface Press {
  button: number;
  alt: boolean;
  shift: boolean;
  /** Pointer position relative to the overlay's top-left corner, in CSS pixels. */
  x: number;
  y: number;
}

/** What a pointer press on the overlay does. */
export function decideTap(
  press: Press,
  opts: { busy: boolean; remove: boolean; frame: Rect; settings: DevelopSettings; W: number; H: number },
): TapDecision {
  if (press.button !== 0 || press.alt) return { kind: "pass" };
  if (opts.busy) return { kind: "ignore" };
  const { frame } = opts;
  const fx = (press.x - frame.x) / frame.w;
  const fy = (press.y - frame.y) / frame.h;
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return { kind: "ignore" };
  const [px, py] = viewToPic(fx, fy, opts.settings, opts.W, opts.H);
  if (!(px >= 0 && px <= 1 && py >= 0 && py <= 1)) return { kind: "outside" };
  return { kind: "tap", x: px, y: py, keep: opts.remove === press.shift };
}
