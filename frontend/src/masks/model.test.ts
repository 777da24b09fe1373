import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import { newToolState } from "../tools";
import {
  GREY_SPOT,
  addMaskOutcome,
  addPartOutcome,
  deleteMaskOutcome,
  lumaBound,
  pickOutcome,
  removePartOutcome,
} from "./actions";
import { picToView } from "./geometry";
import { maskIdle, maskLimits, newMask, newShape, pictureSize, round5, toolDisabled } from "./model";
import type { Mask, Shape } from "../develop";

const plain = defaultSettings();

function maskOf(id: string, ...shapes: Shape[]): Mask {
  const m = newMask("brush", plain, 3, 2, []);
  return { ...m, id, parts: shapes.map((shape, i) => ({ mode: i === 0 ? "add" : "subtract", shape })) };
}
const brush: Shape = { type: "brush", strokes: [] };

describe("new shapes", () => {
  it("places the defaults on a plain 3 x 2 picture", () => {
    expect(newShape("radial", plain, 3, 2)).toEqual({ type: "radial", cx: 0.5, cy: 0.5, rx: 0.3, ry: 0.2, angle: 0, feather: 0.5 });
    expect(newShape("linear", plain, 3, 2)).toEqual({ type: "linear", x0: 0.5, y0: 0.2, x1: 0.5, y1: 0.55 });
    expect(pictureSize({})).toEqual([3, 2]);
  });

  it("keeps a new gradient at the same screen place under a quarter turn", () => {
    const turned = { ...plain, rot: 1 };
    const s = newShape("linear", turned, 3, 2);
    if (s.type !== "linear") throw new Error("kind");
    expect([s.x0, s.y0]).not.toEqual([0.5, 0.2]);
    const [a, b] = picToView(s.x0, s.y0, turned, 3, 2);
    expect(a).toBeCloseTo(0.5, 4);
    expect(b).toBeCloseTo(0.2, 4);
  });

  it("passes the oval through the view points under a straighten angle", () => {
    const tilted = { ...plain, angle: 12 };
    const s = newShape("radial", tilted, 6000, 4000);
    if (s.type !== "radial") throw new Error("kind");
    // The rx end of the oval: centre + rx along the angle, back in picture units.
    const phi = (s.angle * Math.PI) / 180;
    const [a, b] = picToView(s.cx + s.rx * Math.cos(phi), s.cy + (s.rx * Math.sin(phi)) / (4000 / 6000), tilted, 6000, 4000);
    expect(a).toBeCloseTo(0.8, 2);
    expect(b).toBeCloseTo(0.5, 2);
  });

  it("rounds to 0.00001 with halves upwards", () => {
    expect(round5(0.123455)).toBe(0.12346);
    expect(round5(-0.000001)).toBe(0);
  });
});

describe("naming and limits", () => {
  it("counts first parts of the same kind, so a deleted name can come back", () => {
    const b1 = newMask("brush", plain, 3, 2, []);
    const b2 = newMask("brush", plain, 3, 2, [b1]);
    expect([b1.name, b2.name]).toEqual(["Brush 1", "Brush 2"]);
    expect(newMask("brush", plain, 3, 2, [b2]).name).toBe("Brush 2");
    const withRadial = { ...b1, parts: [...b1.parts, { mode: "add", shape: newShape("radial", plain, 3, 2) }] };
    expect(newMask("radial", plain, 3, 2, [withRadial]).name).toBe("Radial gradient 1");
  });

  it("disables the right buttons at each limit", () => {
    const eight = Array.from({ length: 8 }, (_, i) => maskOf("m" + i, { type: "luma", lo: 0, hi: 1, feather: 0 }));
    const l8 = maskLimits(eight);
    expect(toolDisabled(l8, "luma", true)).toBe(true);
    expect(toolDisabled(l8, "luma", false)).toBe(false);
    expect(toolDisabled(maskLimits(eight.slice(1)), "luma", true)).toBe(false);

    const brushes = Array.from({ length: 4 }, (_, i) => maskOf("b" + i, brush, brush));
    const lb = maskLimits(brushes);
    expect([toolDisabled(lb, "brush", true), toolDisabled(lb, "brush", false), toolDisabled(lb, "radial", false)]).toEqual([true, true, false]);

    const sixteen = Array.from({ length: 4 }, (_, i) => maskOf("p" + i, ...Array(4).fill(newShape("luma", plain, 3, 2))));
    const lp = maskLimits(sixteen);
    expect([toolDisabled(lp, "radial", true), toolDisabled(lp, "radial", false)]).toEqual([true, true]);
  });

  it("calls a mask idle when off, at amount 0 or with all sliders at 0", () => {
    const m = newMask("radial", plain, 3, 2, []);
    const active = { ...m, adj: { ...m.adj, exposure: 0.5 } };
    expect([maskIdle(m), maskIdle(active), maskIdle({ ...active, on: false }), maskIdle({ ...active, amount: 0 })]).toEqual([true, false, true, true]);
    // A stored key outside the fourteen sliders has no effect, so it does not wake the mask.
    const extra = { ...m, adj: { ...m.adj, vibrance: 40 } as typeof m.adj };
    expect(maskIdle(extra)).toBe(true);
  });
});

describe("panel outcomes", () => {
  const tool = { ...newToolState(), erase: true, pick: true, show: false };

  it("adds a mask, selects it and shows its coverage", () => {
    const o = addMaskOutcome("brush", plain, 3, 2, [], tool);
    expect(o.label).toBe("Add brush 1");
    expect(o.masks).toHaveLength(1);
    expect(o.tool).toMatchObject({ id: o.masks![0].id, part: 0, show: true, erase: false, pick: false });
  });

  it("adds a part in the chosen mode and selects it", () => {
    const m = maskOf("a", brush);
    const o = addPartOutcome([m], "a", "luma", "intersect", plain, 3, 2, { ...tool, id: "a" });
    expect(o.label).toBe("Intersect luminance range");
    expect(o.masks![0].parts.map((p) => p.mode)).toEqual(["add", "intersect"]);
    expect(o.tool).toMatchObject({ part: 1, show: true, erase: false, pick: false });
  });

  it("keeps the same part selected across a removal and makes the new first part add", () => {
    const luma = newShape("luma", plain, 3, 2);
    const m = maskOf("a", brush, luma, newShape("colour", plain, 3, 2));
    const o = removePartOutcome([m], "a", 1, { ...tool, id: "a", part: 2 });
    expect(o.tool!.part).toBe(1);
    expect(o.masks![0].parts[1].shape.type).toBe("colour");

    const two = maskOf("b", brush, luma);
    const first = removePartOutcome([two], "b", 0, { ...tool, id: "b", part: 1 });
    expect(first.masks![0].parts).toEqual([{ mode: "add", shape: luma }]);
    expect(first.tool!.part).toBe(0);
    expect(removePartOutcome([maskOf("c", brush)], "c", 0, tool)).toEqual({});
  });

  it("deletes a mask and lets go of it only when it was selected", () => {
    const a = maskOf("a", brush);
    const b = maskOf("b", brush);
    expect(deleteMaskOutcome([a, b], "a", { ...tool, id: "a" }).tool).toMatchObject({ id: null, pick: false });
    expect(deleteMaskOutcome([a, b], "a", { ...tool, id: "b" }).tool).toBeUndefined();
    expect(deleteMaskOutcome([a, b], "a", tool).masks).toEqual([b]);
  });

  it("stops Darkest at Brightest and the reverse", () => {
    const s: Shape = { type: "luma", lo: 0.3, hi: 0.6, feather: 0.4 };
    expect(lumaBound(s, "lo", 0.9)).toMatchObject({ lo: 0.6, hi: 0.6 });
    expect(lumaBound(s, "hi", 0.1)).toMatchObject({ lo: 0.3, hi: 0.3 });
  });
});

describe("picking", () => {
  const luma: Shape = { type: "luma", lo: 0.6, hi: 1, feather: 0.4 };
  const colour: Shape = { type: "colour", hue: 210, range: 25, feather: 0.4 };
  const tool = { ...newToolState(), id: "a", part: 5, pick: true };

  it.each([
    [0.1, 0, 0.25],
    [0.95, 0.8, 1],
    [0.5, 0.35, 0.65],
  ])("a spot of luma %f gives %f..%f", (l, lo, hi) => {
    const o = pickOutcome([maskOf("a", brush, luma)], tool, { luma: l, hue: 0, sat: 0 });
    expect(o!.label).toBe("Pick brightness");
    expect(o!.masks![0].parts[1].shape).toEqual({ type: "luma", lo, hi, feather: 0.4 });
  });

  it("takes a colour's hue but refuses a grey spot", () => {
    const masks = [maskOf("a", colour)];
    expect(pickOutcome(masks, tool, { luma: 0.5, hue: 100, sat: 0.05 })).toEqual({ message: GREY_SPOT });
    const o = pickOutcome(masks, tool, { luma: 0.5, hue: 33.6, sat: 0.5 });
    expect(o!.masks![0].parts[0].shape).toMatchObject({ hue: 34 });
    expect(o!.label).toBe("Pick colour");
  });

  it("does nothing for other kinds or a mask that is gone", () => {
    expect(pickOutcome([maskOf("a", brush)], tool, { luma: 0.5, hue: 0, sat: 1 })).toBeNull();
    expect(pickOutcome([maskOf("b", luma)], tool, { luma: 0.5, hue: 0, sat: 1 })).toBeNull();
  });
});
