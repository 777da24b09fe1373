import { describe, expect, it } from "vitest";
import { FIT, needsFullSize, placePicture, toggleZoom, wheelZoom, zoomTo } from "./zoom";

describe("wheel and pinch zoom", () => {
  const fit = 0.2;
  it("steps by 1.25 and 0.8 around the fit scale and snaps back to Fit", () => {
    const up = wheelZoom(FIT, fit, -100);
    expect(up.scale).toBeCloseTo(0.25);
    // One step down from 1.25 × fit is 1.0 × fit, within the snap.
    expect(wheelZoom(up, fit, 100)).toEqual(FIT);
    const three = { scale: 3 * fit, x: 5, y: 7 };
    const down = wheelZoom(three, fit, 100);
    expect(down.scale).toBeCloseTo(2.4 * fit);
    expect([down.x, down.y]).toEqual([5, 7]);
  });

  it("never passes 800 %", () => {
    let z = FIT;
    for (let i = 0; i < 60; i++) z = wheelZoom(z, fit, -1);
    expect(z.scale).toBe(8);
  });

  it("returns to Fit with the offset reset when a pinch ends near the fit scale", () => {
    expect(zoomTo({ scale: 2, x: 40, y: -30 }, 1.02 * fit, fit)).toEqual(FIT);
    expect(zoomTo({ scale: 2, x: 40, y: -30 }, 1.03 * fit, fit)).toEqual({ scale: 1.03 * fit, x: 40, y: -30 });
  });

  it("double-click toggles between Fit and 100 %", () => {
    expect(toggleZoom(FIT)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(toggleZoom({ scale: 3, x: 9, y: 9 })).toEqual(FIT);
  });
});

describe("placing the picture", () => {
  const base = { W: 1000, H: 800, r: 1, cropping: false, U: { w: 2560, h: 1707 }, F: { w: 6000, h: 4000 } };

  it("fits inside the margin and stays centred at Fit whatever the offset", () => {
    const p = placePicture({ ...base, zoom: { scale: null, x: 300, y: 300 } });
    expect(p.w).toBeCloseTo(1000 - 28);
    expect(p.x).toBeCloseTo(14);
    expect(p.y).toBeCloseTo((800 - p.h) / 2);
  });

  it("counts the zoom in full-size pixels, whatever was loaded", () => {
    const z = { scale: 1, x: 0, y: 0 };
    expect(placePicture({ ...base, zoom: z }).w).toBeCloseTo(6000);
    expect(placePicture({ ...base, U: { w: 6000, h: 4000 }, zoom: z }).w).toBeCloseTo(6000);
    expect(placePicture({ ...base, r: 2, zoom: z }).w).toBeCloseTo(3000);
  });

  it("stops panning when 14 pixels of stage show past the picture's edge", () => {
    const left = placePicture({ ...base, zoom: { scale: 1, x: 1e6, y: 0 } });
    expect(left.x).toBeCloseTo(14);
    const right = placePicture({ ...base, zoom: { scale: 1, x: -1e6, y: 0 } });
    expect(right.x + right.w).toBeCloseTo(1000 - 14);
  });

  it("keeps a picture narrower than the view centred across", () => {
    const narrow = { ...base, U: { w: 400, h: 4000 }, F: { w: 400, h: 4000 } };
    const p = placePicture({ ...narrow, zoom: { scale: 1, x: 250, y: 0 } });
    expect(p.x).toBeCloseTo((1000 - 400) / 2);
  });

  it("ignores zoom and offset while cropping and uses the wider margin", () => {
    const p = placePicture({ ...base, cropping: true, zoom: { scale: 4, x: 100, y: 100 } });
    expect(p.w).toBeCloseTo(1000 - 72);
    expect(p.x).toBeCloseTo(36);
  });
});

describe("loading the full size", () => {
  it.each([
    ["small JPEG already whole", 1, { w: 2000, loaded: true }, 2000, false],
    ["6000 px wide at 100 %", 1, { w: 6000, loaded: false }, 2560, true],
    ["zoom within 1.1 × loaded", 0.46, { w: 6000, loaded: false }, 2560, false],
    ["at Fit", null, { w: 6000, loaded: false }, 2560, false],
    ["full size not known", 1, { w: 0, loaded: false }, 2560, false],
  ] as const)("%s", (_name, scale, full, picW, want) => {
    expect(needsFullSize(scale, full, picW)).toBe(want);
  });
});
