import { describe, expect, it } from "vitest";
import type { Sprite } from "./objectRecords";
import { matchGain, objectAt, objectCorners, objectUniform } from "./placement";
import { newObject } from "./settings";

const sprite = (w: number, h: number, over: Partial<Sprite> = {}): Sprite => ({
  data: new Uint8Array(w * h * 4), w, h, mean: [0.18, 0.18, 0.18], foot: 1, own: false, empty: false, stamp: 0, ...over,
});
const close = (a: readonly number[], b: readonly number[], d = 4) => b.forEach((v, i) => expect(a[i]).toBeCloseTo(v, d));

describe("light matching", () => {
  it("gives warmth and brightness gains", () => {
    const o = newObject("/s.jpg", "S", 0.5, 0.5);
    close(matchGain({ ...o, match: 0 }), [1, 1, 1]);
    close(matchGain({ ...o, match: 0, warmth: 100 }), [1.1888, 0.9656, 0.7843]);
    close(matchGain({ ...o, match: 0, warmth: -100 }), [0.8316, 1.0238, 1.2604]);
  });

  it("matches brightness and clamps the ratios", () => {
    const o = newObject("/s.jpg", "S", 0.5, 0.5);
    const g100 = matchGain({ ...o, match: 100 }, [0.4, 0.4, 0.4], [0.2, 0.2, 0.2]);
    close(g100, [1.6245, 1.6245, 1.6245]);
    close(matchGain({ ...o, match: 60 }, [0.4, 0.4, 0.4], [0.2, 0.2, 0.2]), [1.3379, 1.3379, 1.3379]);
    close(matchGain({ ...o, match: 100 }, [0.8, 0.8, 0.8], [0.2, 0.2, 0.2]), g100);
    const cast = matchGain({ ...o, match: 100 }, [0.5, 0.2, 0.2], [0.2, 0.2, 0.2]);
    const capped = matchGain({ ...o, match: 100 }, [0.9, 0.2, 0.2], [0.2, 0.2, 0.2]);
    // Red is held at 1.33 in both; green at its own ratio or at 0.75.
    const Ls = 0.2126 * 0.5 + 0.7874 * 0.2;
    expect(cast[0] / cast[1]).toBeCloseTo(1.33 / (0.2 / Ls), 4);
    expect(capped[0] / capped[1]).toBeCloseTo(1.33 / 0.75, 4);
  });
});

describe("objectUniform", () => {
  it("maps the picture into the object's square", () => {
    const o = newObject("/s.jpg", "S", 0.5, 0.5);
    const u = objectUniform(o, sprite(100, 100), 3000, 2000);
    close(u.u, [4, 0, -1.5]);
    close(u.v, [0, 4, -0.8333]);
    close(objectAt(u, 0.5, 0.5, 3000, 2000), [0.5, 0.5]);
    const corners = objectCorners(o, 100, 100, 3000, 2000);
    close(objectAt(u, corners[0][0], corners[0][1], 3000, 2000), [0, 0]);
    close(objectAt(u, corners[2][0], corners[2][1], 3000, 2000), [1, 1]);
    const flipped = objectUniform({ ...o, flip: true }, sprite(100, 100), 3000, 2000);
    close(objectAt(flipped, corners[0][0], corners[0][1], 3000, 2000), [1, 0]);
  });

  it("lays the default shadow from the foot", () => {
    const o = newObject("/s.jpg", "S", 0.5, 0.5);
    const u = objectUniform(o, sprite(100, 100), 1000, 1000);
    close(u.su, [4, -1.4559, -0.5901]);
    close(u.sv, [0, -7.0945, 5.4341]);
  });

  it("throws the shadow from the foot, its sine held at 0.2 and its length at least 5", () => {
    const o = newObject("/s.jpg", "S", 0.5, 0.5);
    const at = (row: number[], P: number[]) => row[0] * P[0] + row[1] * P[1] + row[2];
    // Foot point (0.5, 0.625); 0.6 × 0.25 long across, a fifth of that down.
    const cases: [number, number, number[]][] = [
      [0, 60, [0.5 + 0.15, 0.625 + 0.03]],
      [180, 60, [0.5 - 0.15, 0.625 + 0.03]],
      // The same direction written otherwise casts the same shadow.
      [-180, 60, [0.5 - 0.15, 0.625 + 0.03]],
      [540, 60, [0.5 - 0.15, 0.625 + 0.03]],
      [360, 60, [0.5 + 0.15, 0.625 + 0.03]],
      [0, 2, [0.5 + 0.0125, 0.625 + 0.0025]],
    ];
    for (const [angle, length, far] of cases) {
      const u = objectUniform({ ...o, shadow: { ...o.shadow, angle, length } }, sprite(100, 100), 1000, 1000);
      close([at(u.su, far), at(u.sv, far)], [0.5, 0]);
      close([at(u.su, [0.5, 0.625]), at(u.sv, [0.5, 0.625])], [0.5, 1]);
    }
    // Flipping mirrors the shadow's picture, not where it lies.
    const flipped = objectUniform({ ...o, flip: true, shadow: { ...o.shadow, angle: 0 } }, sprite(100, 100), 1000, 1000);
    close([at(flipped.su, [0.65, 0.655]), at(flipped.sv, [0.65, 0.655])], [0.5, 0]);
    close([at(flipped.su, [0.6, 0.625])], [0.1]);
    expect(objectUniform({ ...o, opacity: -20 }, sprite(1, 1), 10, 10).gain[3]).toBe(0);
  });

  it("packs effects and shadow numbers", () => {
    const o = { ...newObject("/s.jpg", "S", 0.5, 0.5), soften: 50, saturation: -100, opacity: 150 };
    o.shadow = { ...o.shadow, on: true };
    const u = objectUniform(o, sprite(1000, 500, { foot: 0.9 }), 100, 100);
    close(u.fx, [0, 4000, 2, 0.24]);
    close(u.sh, [0.3825, 2.5, 0.9, 0.001]);
    expect(u.gain[3]).toBe(1);
    expect(objectUniform(o, sprite(10, 10, { own: true }), 100, 100).fx[3]).toBe(0);
  });
});
