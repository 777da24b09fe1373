import { describe, expect, it } from "vitest";
import { defaultSettings, mergeSettings } from "../develop";
import { developPixel, hash, sCurve, srgbDecode, wbGains } from "./twin";

const byte = (v: number) => Math.round(v * 255);

describe("develop arithmetic anchors", () => {
  it("camera look maps scene-linear grey to the in-camera tones", () => {
    const s = defaultSettings();
    const out = (x: number) => developPixel(s, [x, x, x], { cameraLook: true })[1];
    expect(byte(out(0.18))).toBe(168);
    expect(byte(out(1))).toBe(252);
    expect(byte(out(0.05))).toBe(76);
  });

  it("default settings reproduce an 8-bit source", () => {
    const s = defaultSettings();
    for (const b of [0, 3, 64, 128, 200, 255]) {
      const lin = srgbDecode(b / 255);
      const o = developPixel(s, [lin, lin, lin], { cameraLook: false });
      expect(Math.abs(byte(o[0]) - b)).toBeLessThanOrEqual(1);
    }
  });

  it("white balance gains keep grey's luminance", () => {
    const t = wbGains(1, 0);
    [1.2906, 0.9448, 0.6916].forEach((v, i) => expect(t[i]).toBeCloseTo(v, 3));
    const n = wbGains(0, 1);
    [1.0916, 0.9635, 1.0916].forEach((v, i) => expect(n[i]).toBeCloseTo(v, 3));
  });

  it("contrast keeps 0, 0.5 and 1 and bends the quarter tones", () => {
    expect(sCurve(0.25, 2 ** 1.1)).toBeCloseTo(0.113, 3);
    expect(sCurve(0.25, 2 ** -1.1)).toBeCloseTo(0.362, 3);
    for (const k of [0.5, 1, 2]) {
      expect(sCurve(0.5, k)).toBe(0.5);
      expect(sCurve(0, k)).toBe(0);
      expect(sCurve(1, k)).toBe(1);
    }
    expect(sCurve(1.4, 1)).toBe(1);
  });

  it("leaves greys alone in the colour mixer and turns red towards yellow", () => {
    const hsl = { h: [100, 0, 0, 0, 0, 0, 0, 0], s: [0, 0, 0, 0, 0, 0, 0, 0], l: [0, 0, 0, 0, 0, 0, 0, 0] };
    const s = mergeSettings(defaultSettings(), { hsl, vibrance: 80, saturation: 50 });
    const g = developPixel(s, [0.2, 0.2, 0.2], { cameraLook: false });
    const g0 = developPixel(defaultSettings(), [0.2, 0.2, 0.2], { cameraLook: false });
    g.forEach((v, i) => expect(v).toBeCloseTo(g0[i], 6));
    const red = developPixel(mergeSettings(defaultSettings(), { hsl }), [1, 0, 0], { cameraLook: false });
    // 25 degrees from red: green is 25/60 of the way up in gamma space.
    const greenGamma = Math.pow((red[1] + 0.055) / 1.055, 2.4) ** (1 / 2.2);
    expect(greenGamma).toBeCloseTo(25 / 60, 2);
  });

  it("vignette and grain stay within their reach", () => {
    const dark = developPixel(mergeSettings(defaultSettings(), { vignette: -100 }), [0.5, 0.5, 0.5], { cameraLook: false, uv: [0, 0] });
    expect(dark).toEqual([0, 0, 0]);
    const centre = developPixel(mergeSettings(defaultSettings(), { vignette: -100 }), [0.5, 0.5, 0.5], { cameraLook: false, uv: [0.5, 0.5] });
    expect(centre[0]).toBeGreaterThan(0.7);
    let worst = 0;
    for (let x = 0; x < 64; x++) for (let y = 0; y < 64; y++) worst = Math.max(worst, Math.abs(hash(x + 0.5, y + 0.5) + hash(y + 17.5, x + 17.5) - 1));
    expect(worst).toBeLessThanOrEqual(1);
    expect(worst * 0.11 * 0.35).toBeLessThanOrEqual(0.0385 + 1e-12);
  });
});
