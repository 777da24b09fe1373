import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import {
  bracketSize,
  gradientDots,
  gradientGuides,
  mapper,
  moveGradient,
  moveOval,
  ovalDots,
  ovalOutline,
  pointSpacing,
  ringRadius,
  strokeLabel,
  tapLabel,
  withStrokes,
} from "./handles";
import { newMask } from "./model";
import type { LinearShape, RadialShape } from "../develop";

const plain = defaultSettings();
const frame = { x: 10, y: 20, w: 600, h: 400 };

describe("mapping", () => {
  it.each([
    ["plain", plain],
    ["quarter turn", { ...plain, rot: 1 }],
    ["straightened and cropped", { ...plain, angle: 7, crop: { x: 0.1, y: 0.2, w: 0.5, h: 0.6 } }],
    ["flipped", { ...plain, flipH: true, rot: 3 }],
  ])("a point lands back under the pointer (%s)", (_, settings) => {
    const m = mapper(settings, 3000, 2000, frame);
    const [u, v] = m.toPicture(250, 130);
    const [x, y] = m.toScreen(u, v);
    expect(x).toBeCloseTo(250, 6);
    expect(y).toBeCloseTo(130, 6);
  });

  it("measures the brush ring at the drawn scale", () => {
    // A 600 px wide frame of a 3:2 picture: size 0.1 of the long side is 60 px, and twice that on a 2x crop.
    expect(ringRadius(mapper(plain, 3000, 2000, frame), 0.1)).toBeCloseTo(60, 6);
    const zoomed = { ...plain, crop: { x: 0.25, y: 0.25, w: 0.5, h: 0.5 } };
    expect(ringRadius(mapper(zoomed, 3000, 2000, frame), 0.1)).toBeCloseTo(120, 6);
  });
});

describe("gradient", () => {
  const g: LinearShape = { type: "linear", x0: 0.5, y0: 0.2, x1: 0.5, y1: 0.55 };

  it("moves both ends by the same amount from the middle dot", () => {
    const moved = moveGradient(g, "mid", [0.6, 0.475]);
    expect(moved).toEqual({ type: "linear", x0: 0.6, y0: 0.3, x1: 0.6, y1: 0.65 });
    expect(moveGradient(g, "end", [0.123456, 0.9])).toMatchObject({ x0: 0.5, y0: 0.2, x1: 0.12346, y1: 0.9 });
    expect(gradientDots(moved)[1].at).toEqual([0.6, 0.65]);
  });

  it("draws the start and end lines across the gradient, the end one dashed, far past the picture", () => {
    const [start, end, along] = gradientGuides(g, 1, 2 / 3);
    expect(start.dashed).toBe(false);
    expect(end.dashed).toBe(true);
    expect(along).toEqual({ a: [0.5, 0.2], b: [0.5, 0.55], dashed: false });
    // A vertical gradient: the guide lines are horizontal and 3 long-edge units either side.
    expect(start.a[1]).toBeCloseTo(0.2, 9);
    expect(Math.abs(start.b[0] - start.a[0])).toBeCloseTo(6, 9);
  });

  it("survives a gradient whose ends coincide", () => {
    const [start] = gradientGuides({ ...g, x1: 0.5, y1: 0.2 }, 1, 1);
    expect(start.a.every(Number.isFinite)).toBe(true);
  });
});

describe("oval", () => {
  const o: RadialShape = { type: "radial", cx: 0.5, cy: 0.5, rx: 0.3, ry: 0.2, angle: 0, feather: 0.5 };
  const [kx, ky] = [1, 2 / 3];

  it("puts the width and height dots on the axes in long-edge units", () => {
    const dots = ovalDots(o, kx, ky);
    expect(dots.map((d) => d.label)).toEqual(["Move the oval", "Oval width", "Oval width", "Oval height", "Oval height"]);
    expect(dots[1].at[0]).toBeCloseTo(0.8, 9);
    expect(dots[3].at[1]).toBeCloseTo(0.5 + 0.2 / ky, 9);
    const outline = ovalOutline(o, kx, ky);
    expect(outline).toHaveLength(73);
    expect(outline[72]).toEqual(outline[0]);
  });

  it("sizes along the turned axes and never below 0.01", () => {
    expect(moveOval(o, "w+", [0.5, 0.5], kx, ky)).toEqual([{ ...o, rx: 0.01 }, "Size oval"]);
    const turned = { ...o, angle: 90 };
    // With the oval turned a quarter, its width axis runs down the picture.
    expect(moveOval(turned, "w-", [0.5, 0.5 + 0.4 / ky], kx, ky)[0].rx).toBeCloseTo(0.4, 5);
    expect(moveOval(o, "centre", [0.2, 0.3], kx, ky)).toEqual([{ ...o, cx: 0.2, cy: 0.3 }, "Move oval"]);
  });
});

describe("brush", () => {
  it.each([
    [10, 1.4, false],
    [10, 1.5, true],
    [50, 5.9, false],
    [50, 6, true],
  ])("with a %d px ring a move of %f px adds a point: %s", (ring, move, adds) => {
    expect(move >= pointSpacing(ring)).toBe(adds);
  });

  it.each([
    [0.25, "]", 0.25],
    [0.0025, "[", 0.0025],
    [0.06, "]", 0.069],
  ] as const)("size %f with %s gives %f", (size, key, out) => {
    expect(bracketSize(size, key)).toBeCloseTo(out, 9);
  });

  it("labels strokes by count and kind, and taps by their last prompt", () => {
    expect([strokeLabel(false, 0), strokeLabel(true, 0), strokeLabel(false, 4)]).toEqual(["Brush stroke 1", "Erase stroke 1", "Brush stroke 5"]);
    expect([tapLabel([0.1, 0.2, 1]), tapLabel([0.1, 0.2, 1, 0.3, 0.4, 0])]).toEqual(["Keep in subject", "Remove from subject"]);
  });

  it("replaces only one part's strokes", () => {
    const a = newMask("brush", plain, 3, 2, []);
    const b = newMask("brush", plain, 3, 2, [a]);
    const stroke = { size: 0.06, feather: 0.6, flow: 1, erase: false, pts: [0.5, 0.5] };
    const out = withStrokes([a, b], b.id, 0, [stroke]);
    expect(out[0]).toBe(a);
    expect(out[1].parts[0].shape).toEqual({ type: "brush", strokes: [stroke] });
  });
});
