import { describe, expect, it } from "vitest";
import type { Sprite } from "../develop";
import { cutPixels, matteBox, meanLight, setSprite, peekSprite } from "./cache";

const sprite = (w: number, h: number, over: Partial<Sprite> = {}): Sprite => ({
  data: new Uint8Array(w * h * 4), w, h, mean: [0.18, 0.18, 0.18], foot: 1, own: false, empty: false, stamp: 0, ...over,
});
const close = (a: readonly number[], b: readonly number[], d = 4) => b.forEach((v, i) => expect(a[i]).toBeCloseTo(v, d));

describe("sprite helpers", () => {
  it("meanLight, matteBox and cutPixels", () => {
    expect(meanLight(new Uint8Array(0))).toEqual([0.18, 0.18, 0.18]);
    close(meanLight(Uint8Array.from([255, 0, 188, 255, 0, 0, 0, 0]), true), [1, 0, 0.5], 2);
    const m = { data: new Uint8Array(100), w: 10, h: 10, stamp: 1 };
    expect(matteBox(m)).toBeUndefined();
    for (let r = 2; r < 4; r++) m.data[r * 10 + 3] = 200;
    const box = matteBox(m, 0.04)!;
    close([box.x, box.y, box.w, box.h], [0.3 - 0.008, 0.2 - 0.008, 0.116, 0.216]);
    const full = { data: new Uint8Array(100).fill(255), w: 10, h: 10, stamp: 1 };
    const px = new Uint8Array(400);
    const foot = cutPixels(px, 10, 10, full, { x: 0, y: 0, w: 1, h: 1 });
    expect(foot).toBeCloseTo(0.8, 9);
    expect(px[(5 * 10 + 5) * 4 + 3]).toBe(255);
    expect(px[(1 * 10 + 5) * 4 + 3]).toBe(0);
  });

  it("stores copies with fresh stamps and keeps eight", () => {
    const a = setSprite("a", sprite(1, 1));
    const b = setSprite("a", sprite(1, 1));
    expect(b.stamp).toBeGreaterThan(a.stamp);
    for (let i = 0; i < 8; i++) setSprite(`s${i}`, sprite(1, 1));
    expect(peekSprite("a")).toBeUndefined();
    expect(peekSprite("s0")).toBeDefined();
  });
});
