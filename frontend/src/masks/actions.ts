// What each control of the masks panel and the pickers does: a new masks list
// with its history label, and the tool state that goes with it. Pure, so the
// panel and the handles only hand the result to the store and the tool setter.

import type { DevelopSettings } from "../develop";
import type { ToolState } from "../tools";
import type { RefColour } from "./geometry";
import {
  SHAPE_NAME,
  addPart,
  newMask,
  newShape,
  partAfterRemoval,
  removePart,
  round5,
  selectedPart,
  setPartShape,
  updateMask,
} from "./model";
import type { ShapeType } from "./model";
import type { Mask, PartMode, Shape } from "../develop";

type Geometry = Pick<DevelopSettings, "crop" | "angle" | "rot" | "flipH" | "flipV">;

/** One control's outcome: a masks edit (list and label) and/or a new tool state. */
export interface Outcome {
  masks?: Mask[];
  label?: string;
  tool?: ToolState;
  message?: string;
}

export const MODE_LABEL: Readonly<Record<PartMode, string>> = { add: "Add", subtract: "Subtract", intersect: "Intersect" };
export const MODES: readonly PartMode[] = ["add", "subtract", "intersect"];

export function addMaskOutcome(
  type: ShapeType,
  settings: Geometry,
  W: number,
  H: number,
  masks: readonly Mask[],
  tool: ToolState,
): Outcome {
  const mask = newMask(type, settings, W, H, masks);
  return {
    masks: [...masks, mask],
    label: "Add " + mask.name.toLowerCase(),
    tool: { ...tool, id: mask.id, part: 0, show: true, erase: false, pick: false },
  };
}

export function deleteMaskOutcome(masks: readonly Mask[], id: string, tool: ToolState): Outcome {
  const mask = masks.find((m) => m.id === id);
  if (!mask) return {};
  return {
    masks: masks.filter((m) => m.id !== id),
    label: "Delete " + mask.name.toLowerCase(),
    tool: tool.id === id ? { ...tool, id: null, pick: false } : undefined,
  };
}

export function selectMaskTool(tool: ToolState, id: string): ToolState {
  return { ...tool, id: tool.id === id ? null : id, part: 0, show: true, pick: false };
}

export function removePartOutcome(masks: readonly Mask[], id: string, index: number, tool: ToolState): Outcome {
  const mask = masks.find((m) => m.id === id);
  if (!mask || mask.parts.length <= 1) return {};
  const selected = Math.max(0, Math.min(tool.part, mask.parts.length - 1));
  return {
    masks: removePart(masks, id, index),
    label: "Remove part of mask",
    tool: { ...tool, part: partAfterRemoval(selected, index, mask.parts.length - 1), pick: false },
  };
}

export function addPartOutcome(
  masks: readonly Mask[],
  id: string,
  type: ShapeType,
  mode: PartMode,
  settings: Geometry,
  W: number,
  H: number,
  tool: ToolState,
): Outcome {
  const mask = masks.find((m) => m.id === id);
  if (!mask) return {};
  return {
    masks: addPart(masks, id, { mode, shape: newShape(type, settings, W, H) }),
    label: MODE_LABEL[mode] + " " + SHAPE_NAME[type].toLowerCase(),
    tool: { ...tool, part: mask.parts.length, show: true, erase: false, pick: false },
  };
}

/** A change of one field of a mask record. */
export function maskFieldOutcome<K extends "on" | "invert" | "amount">(
  masks: readonly Mask[],
  id: string,
  key: K,
  value: Mask[K],
  label: string,
): Outcome {
  return { masks: updateMask(masks, id, (m) => ({ ...m, [key]: value })), label };
}

/** Darkest and Brightest never cross: each stops at the other's value. */
export function lumaBound(shape: Shape, which: "lo" | "hi", value: number): Shape {
  if (shape.type !== "luma") return shape;
  return which === "lo" ? { ...shape, lo: Math.min(value, shape.hi) } : { ...shape, hi: Math.max(value, shape.lo) };
}

export const GREY_SPOT = "That spot is grey, so it has no colour to pick. Click somewhere more colourful.";

/**
 * What a picked reference colour does to the selected part: the new masks list
 * and label, or a message when the spot cannot be used; nothing for parts that
 * take no pick.
 */
export function pickOutcome(masks: readonly Mask[], tool: ToolState, ref: RefColour): Outcome | null {
  const sel = selectedPart(masks, tool);
  if (!sel || !sel.part) return null;
  const shape = sel.part.shape;
  if (shape.type === "colour") {
    if (ref.sat < 0.06) return { message: GREY_SPOT };
    const next: Shape = { ...shape, hue: Math.round(ref.hue) };
    return { masks: setPartShape(masks, sel.mask.id, sel.index, next), label: "Pick colour" };
  }
  if (shape.type === "luma") {
    const next: Shape = {
      ...shape,
      lo: round5(Math.max(0, ref.luma - 0.15)),
      hi: round5(Math.min(1, ref.luma + 0.15)),
    };
    return { masks: setPartShape(masks, sel.mask.id, sel.index, next), label: "Pick brightness" };
  }
  return null;
}
