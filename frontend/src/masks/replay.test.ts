import { describe, expect, it } from "vitest";
import { zeroAdj } from "../develop/settings";
import { MAX_MASKS, addPart, removePart, setPartShape, updateMask } from "./model";
import { landedPart, replayMasks } from "./replay";
import type { Mask, MaskPart, Shape } from "../develop";

const radial: Shape = { type: "radial", cx: 0.5, cy: 0.5, rx: 0.2, ry: 0.2, angle: 0, feather: 50 };
const subject: Shape = { type: "subject", auto: true, points: [] };
const part = (shape: Shape, mode = "add"): MaskPart => ({ mode, shape });
const mask = (id: string, parts: MaskPart[] = [part(radial)]): Mask => ({ id, name: "Mask " + id, on: true, invert: false, amount: 100, parts, adj: zeroAdj() });

describe("a masks edit made again on the masks as they are when it lands", () => {
  const a = mask("a");
  const b = mask("b", [part(radial), part({ ...radial, cx: 0.2 }, "subtract")]);
  const before = [a, b];
  // Meanwhile: a's exposure moved, b's amount lowered and a brush mask added.
  const brush = mask("c", [part({ type: "brush", strokes: [] })]);
  const meanwhile = [updateMask(before, "a", (m) => ({ ...m, adj: { ...m.adj, exposure: 1 } }))[0], { ...b, amount: 40 }, brush];

  it.each([
    ["a new subject mask", [...before, mask("s", [part(subject)])], [meanwhile[0], meanwhile[1], brush, mask("s", [part(subject)])]],
    ["a subject part added to a mask", addPart(before, "b", part(subject, "intersect")), [meanwhile[0], { ...meanwhile[1], parts: [...b.parts, part(subject, "intersect")] }, brush]],
    ["a part's shape set", setPartShape(before, "b", 1, subject), [meanwhile[0], { ...meanwhile[1], parts: [b.parts[0], { ...b.parts[1], shape: subject }] }, brush]],
    ["a part removed", removePart(before, "b", 0), [meanwhile[0], { ...meanwhile[1], parts: [{ ...b.parts[1], mode: "add" }] }, brush]],
    ["a mask's field and slider", updateMask(before, "a", (m) => ({ ...m, invert: true, adj: { ...m.adj, shadows: 20 } })), [{ ...meanwhile[0], invert: true, adj: { ...meanwhile[0].adj, shadows: 20 } }, meanwhile[1], brush]],
    ["a mask deleted", [b], [meanwhile[1], brush]],
  ])("%s keeps the changes made meanwhile", (_name, after, want) => {
    // With nothing changed meanwhile the edit is exactly the control's own.
    expect(replayMasks(before, after, before)).toEqual(after);
    expect(replayMasks(before, after, meanwhile)).toEqual(want);
  });

  it("drops a part for a mask deleted meanwhile and finds a part moved by a removal", () => {
    expect(replayMasks(before, addPart(before, "b", part(subject)), [a])).toEqual([a]);
    const moved = [a, { ...b, parts: [b.parts[1]] }];
    expect(replayMasks(before, setPartShape(before, "b", 1, subject), moved)).toEqual([a, { ...b, parts: [{ ...b.parts[1], shape: subject }] }]);
    // The part it changed is gone: nothing to change.
    expect(replayMasks(before, setPartShape(before, "b", 1, subject), [a, { ...b, parts: [b.parts[0]] }])).toEqual([a, { ...b, parts: [b.parts[0]] }]);
  });

  it("adds no mask once the photo has the most it can hold", () => {
    const full = Array.from({ length: MAX_MASKS }, (_, i) => mask("m" + i));
    expect(replayMasks([], [mask("s", [part(subject)])], full)).toEqual(full);
  });

  it("selects an appended part where it lands", () => {
    const after = addPart(before, "b", part(subject));
    const landed = replayMasks(before, after, [a, { ...b, parts: [...b.parts, part(radial)] }]);
    expect(landedPart(before, after, landed, "b", 2)).toBe(3);
    expect(landedPart(before, after, after, "b", 2)).toBe(2);
    // A part that was there already keeps its number.
    expect(landedPart(before, setPartShape(before, "b", 1, subject), landed, "b", 1)).toBe(1);
  });
});
