import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { createElement } from "react";
import type { CurvePoint } from "../develop/settings";
import { sampleCurve } from "../develop/curve";
import { addPoint, circleAt, curvePolyline, dragPoint, hitPoint, removePoint, toCurve } from "./curve-edit";
import { CurveEditor } from "./CurveEditor";

const S: CurvePoint[] = [
  [0, 0],
  [0.3, 0.25],
  [0.6, 0.7],
  [1, 1],
];

describe("picking and adding points", () => {
  it("turns screen positions into curve units with y up, held to 0..1", () => {
    const box = { left: 10, top: 20, width: 200, height: 200 };
    expect(toCurve(60, 170, box)).toEqual([0.25, 0.25]);
    expect(toCurve(-50, 500, box)).toEqual([0, 0]);
    expect(toCurve(400, -3, box)).toEqual([1, 1]);
  });

  it.each([
    ["within 0.05 across and 0.07 up", [0.349, 0.319] as CurvePoint, 1],
    ["just outside across", [0.351, 0.25] as CurvePoint, -1],
    ["just outside vertically", [0.3, 0.32] as CurvePoint, -1],
    ["near the last end", [0.97, 0.95] as CurvePoint, 3],
  ])("a press %s picks %i", (_, at, want) => {
    expect(hitPoint(S, at)).toBe(want);
  });

  it("inserts a new point in x order, after a point of the same x, without touching the input", () => {
    const copy = JSON.parse(JSON.stringify(S));
    expect(addPoint(S, [0.45, 0.5])).toEqual({ points: [S[0], S[1], [0.45, 0.5], S[2], S[3]], index: 2 });
    expect(addPoint(S, [0.3, 0.9]).index).toBe(2);
    expect(S).toEqual(copy);
  });
});

describe("dragging", () => {
  it.each([
    ["an interior point past its right neighbour stops 0.02 short", 1, [0.9, 0.5], [0.58, 0.5]],
    ["an interior point past its left neighbour stops 0.02 short", 2, [0.1, 0.5], [0.32, 0.5]],
    ["the first point sideways keeps x 0", 0, [0.4, 0.2], [0, 0.2]],
    ["the last point sideways keeps x 1", 3, [0.2, 0.8], [1, 0.8]],
  ] as Array<[string, number, CurvePoint, CurvePoint]>)("%s", (_, i, at, want) => {
    const out = dragPoint(S, i, at);
    expect(out[i][0]).toBeCloseTo(want[0], 9);
    expect(out[i][1]).toBe(want[1]);
    expect(out.filter((_, j) => j !== i)).toEqual(S.filter((_, j) => j !== i));
  });
});

describe("removing", () => {
  it("removes an interior point and refuses the ends", () => {
    expect(removePoint(S, 2)).toEqual([S[0], S[1], S[3]]);
    expect(removePoint(S, 0)).toBeNull();
    expect(removePoint(S, 3)).toBeNull();
  });

  it("finds the circle under a double-click in a box drawn at another size", () => {
    const box = { left: 0, top: 0, width: 300, height: 300 };
    // point 1 at (60, 150) units = (90, 225) pixels
    expect(circleAt(S, 92, 223, box)).toBe(1);
    expect(circleAt(S, 150, 150, box)).toBe(-1);
  });
});

describe("drawing", () => {
  it("draws the default curve as a straight line from bottom-left to top-right", () => {
    const line = curvePolyline(sampleCurve([[0, 0], [1, 1]], 64));
    const pts = line.split(" ");
    expect(pts).toHaveLength(64);
    expect(pts[0]).toBe("0.0,200.0");
    expect(pts[63]).toBe("200.0,0.0");
    for (const p of pts) {
      const [x, y] = p.split(",").map(Number);
      expect(x + y).toBeCloseTo(200, 0);
    }
  });

  it("colours the curve and points by channel and names the drawing", () => {
    const html = renderToStaticMarkup(createElement(CurveEditor, { points: S, channel: "r", onChange: () => {} }));
    expect(html).toContain('aria-label="Tone curve"');
    expect(html).toContain('role="img"');
    expect(html.match(/<circle/g)).toHaveLength(4);
    expect(html).toContain('stroke="#e5484d"');
    expect(html).toContain('stroke-dasharray="3 4"');
  });
});
