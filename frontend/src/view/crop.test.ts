import { describe, expect, it } from "vitest";
import { MIN_CROP, dragCrop } from "./crop";

const whole = { x: 0, y: 0, w: 1, h: 1 };
const near = (a: { x: number; y: number; w: number; h: number }, b: typeof a) => {
  for (const k of ["x", "y", "w", "h"] as const) expect(a[k]).toBeCloseTo(b[k], 9);
};

describe("dragging the crop", () => {
  const bounds = whole;
  const k = { kx: 600, ky: 400 };

  it("a free corner dragged past the opposite one stops at the minimum size", () => {
    const c = dragCrop({ mode: "se", start: whole, du: -5, dv: -5, bounds, aspect: null, ...k });
    near(c, { x: 0, y: 0, w: MIN_CROP, h: MIN_CROP });
    const d = dragCrop({ mode: "nw", start: whole, du: 5, dv: 5, bounds, aspect: null, ...k });
    near(d, { x: 1 - MIN_CROP, y: 1 - MIN_CROP, w: MIN_CROP, h: MIN_CROP });
  });

  it("a move against an edge stops there without changing the size", () => {
    const start = { x: 0.2, y: 0.3, w: 0.5, h: 0.4 };
    near(dragCrop({ mode: "move", start, du: 0.9, dv: -0.9, bounds, aspect: null, ...k }), { x: 0.5, y: 0, w: 0.5, h: 0.4 });
  });

  it("never leaves the bounds of a photo without a camera frame", () => {
    const c = dragCrop({ mode: "nw", start: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }, du: -3, dv: -3, bounds, aspect: null, ...k });
    near(c, { x: 0, y: 0, w: 0.6, h: 0.6 });
  });

  it("may reach past the camera's framing up to the whole sensor", () => {
    const sensor = { x: -0.05, y: -0.02, w: 1.1, h: 1.04 };
    const c = dragCrop({ mode: "nw", start: whole, du: -1, dv: -1, bounds: sensor, aspect: null, ...k });
    near(c, { x: -0.05, y: -0.02, w: 1.05, h: 1.02 });
  });

  describe("with 16:9 held", () => {
    const aspect = 16 / 9;
    // On screen: 600 × 400 per unit, so a 16:9 crop of width 0.6 has height 0.6 × 600 / (16/9) / 400.
    const h = (0.6 * 600) / aspect / 400;
    const start = { x: 0.1, y: 0.4, w: 0.6, h };

    it("ignores a purely vertical drag of the south-east corner", () => {
      near(dragCrop({ mode: "se", start, du: 0, dv: 0.3, bounds, aspect, ...k }), start);
    });

    it("grows with the horizontal drag until the bottom stops the height, then stops the width too", () => {
      const grown = dragCrop({ mode: "se", start, du: 0.1, dv: 0, bounds, aspect, ...k });
      expect(grown.w).toBeCloseTo(0.7);
      expect(grown.y + grown.h).toBeLessThan(1);
      expect((grown.w * 600) / (grown.h * 400)).toBeCloseTo(aspect);
      const capped = dragCrop({ mode: "se", start, du: 0.3, dv: 0, bounds, aspect, ...k });
      expect(capped.y + capped.h).toBeCloseTo(1);
      expect((capped.w * 600) / (capped.h * 400)).toBeCloseTo(aspect);
      near(dragCrop({ mode: "se", start, du: 2, dv: 0, bounds, aspect, ...k }), capped);
    });
  });
});
