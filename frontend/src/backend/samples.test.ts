import { describe, expect, it } from "vitest";
import { addGrain, parkMiller, previewSampleEntry, ridgePoints, sampleName, sampleSeed, sampleSize } from "./samples";

describe("sample pictures", () => {
  it("names, sizes and seeds", () => {
    expect([sampleName(0), sampleName(11)]).toEqual(["Sample_0001.jpg", "Sample_0012.jpg"]);
    expect([sampleSize(0), sampleSize(2), sampleSize(11)]).toEqual([
      { w: 1800, h: 1200 },
      { w: 1200, h: 1800 },
      { w: 1200, h: 1800 },
    ]);
    expect([sampleSeed(0), sampleSeed(2), sampleSeed(11)]).toEqual([7, 269, 1448]);
  });

  it("the generator is the minimal standard one", () => {
    // The 10,000th state from seed 1 is the published check value of the minimal standard generator.
    const check = parkMiller(1);
    let v = 0;
    for (let n = 0; n < 10_000; n++) v = check();
    expect(Math.round(v * 2147483647)).toBe(1043618065);
  });

  it("ridges: 61 points from x 0 to W, held within the band", () => {
    const draw = parkMiller(7);
    const first = ridgePoints(0, 1800, 1200, draw);
    expect(first.length).toBe(61);
    expect(first[0][0]).toBe(0);
    expect(first[60][0]).toBe(1800);
    expect(first[1][0]).toBe(30);
    const s = 7 * 16807;
    expect(first[0][1]).toBeCloseTo(600 + (s / 2147483647 - 0.5) * 144 * 0.35, 9);
    for (let k = 0; k < 4; k++) {
      const base = 1200 * (0.5 + 0.11 * k);
      const amp = 1200 * (0.12 - 0.02 * k);
      for (const [, y] of ridgePoints(k, 1800, 1200, parkMiller(123 + k))) {
        expect(y).toBeGreaterThanOrEqual(base - amp - 1e-9);
        expect(y).toBeLessThanOrEqual(base + amp + 1e-9);
      }
    }
  });

  it("grain adds one draw to r, g and b, clamps, rounds halves to even and keeps alpha", () => {
    const px = new Uint8ClampedArray([100, 0, 255, 77, 10, 20, 30, 200]);
    const draws = [0.5 + 2.5 / 16, 0.5 - 3.5 / 16];
    let n = 0;
    addGrain(px, () => draws[n++]);
    // +2.5 → 102.5 → 102 (even), 2.5 → 2, 257.5 → 255; −3.5 → 6.5 → 6, 16.5 → 16, 26.5 → 26.
    expect(Array.from(px)).toEqual([102, 2, 255, 77, 6, 16, 26, 200]);
  });

  it("browser preview samples carry their folder, time and camera row", () => {
    expect(previewSampleEntry(7, 10).folder).toBe("Samples/Landscape");
    expect(previewSampleEntry(8, 10).folder).toBe("Samples/Studio");
    expect(previewSampleEntry(11, 10)).toMatchObject({
      path: "demo:11",
      taken: "2026-10-21 08:43:00",
      modified: 1_700_000_000 + 3_600 * 11,
      camera: "Sample Camera A7R",
      focal: 85,
      width: 1200,
      height: 1800,
    });
    expect(previewSampleEntry(0, 10)).toMatchObject({ taken: "2026-10-10 08:10:00", camera: "Sample Camera R5", iso: 100 });
  });
});
