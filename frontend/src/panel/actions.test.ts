import { describe, expect, it } from "vitest";
import { defaultSettings, mergeSettings } from "../develop/settings";
import type { DevelopSettings } from "../develop/settings";
import {
  bwChange,
  choosePreset,
  curveChange,
  flip,
  fullSensor,
  gradeChange,
  lensChange,
  mixerChange,
  mixerList,
  resetCrop,
  resetCurve,
  resetGrading,
  resetMixer,
  rotate,
  sliderChange,
  SLIDER_SECTIONS,
} from "./actions";
import type { Change } from "./actions";

function edited(patch: Partial<DevelopSettings>): DevelopSettings {
  return mergeSettings(defaultSettings(), patch);
}
const applyTo = (s: DevelopSettings, c: Change) => mergeSettings(s, c.patch);

describe("crop and rotate", () => {
  const cropped = edited({ crop: { x: 0.1, y: 0.2, w: 0.5, h: 0.6 }, angle: 3.5, rot: 1, flipH: true });

  it.each([
    ["left from 0", 0, -1, 3, "Rotate left"],
    ["right from 3", 3, 1, 0, "Rotate right"],
    ["left from 1", 1, -1, 0, "Rotate left"],
  ] as const)("turns %s and resets the crop to the whole picture", (_, rot, dir, want, label) => {
    const c = rotate({ rot }, dir);
    expect(c.label).toBe(label);
    const out = applyTo({ ...cropped, rot }, c);
    expect(out.rot).toBe(want);
    expect(out.crop).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    expect(out.angle).toBe(3.5);
  });

  it("flips without touching the crop", () => {
    const h = applyTo(cropped, flip(cropped, "h"));
    expect([h.flipH, h.crop]).toEqual([false, cropped.crop]);
    expect(flip(cropped, "h").label).toBe("Flip horizontal");
    const v = applyTo(cropped, flip(cropped, "v"));
    expect(v.flipV).toBe(true);
    expect(flip(cropped, "v").label).toBe("Flip vertical");
  });

  it("Reset clears crop and straightening but keeps quarter turns and flips", () => {
    const out = applyTo(cropped, resetCrop());
    expect(out.crop).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    expect(out.angle).toBe(0);
    expect(out.rot).toBe(1);
    expect(out.flipH).toBe(true);
    expect(resetCrop().label).toBe("Reset crop");
  });

  it("Full sensor sets the crop around the camera frame", () => {
    const c = fullSensor({ x: 0.05, y: 0.1, w: 0.9, h: 0.8 }, defaultSettings());
    expect(c.label).toBe("Full sensor");
    const crop = c.patch.crop!;
    expect([crop.x, crop.y, crop.w, crop.h].map((v) => Number(v!.toFixed(4)))).toEqual([-0.0556, -0.125, 1.1111, 1.25]);
  });
});

describe("aspect presets", () => {
  const landscape = (rot: number) => ({ width: 3000, height: 2000, edits: { rot } });

  it("1:1 on a 3:2 landscape is the centred square", () => {
    const { aspect, change } = choosePreset("1:1", landscape(0));
    expect(aspect).toBe(1);
    expect(change!.label).toBe("Crop");
    const crop = change!.patch.crop!;
    expect(crop.x).toBeCloseTo(1 / 6, 9);
    expect([crop.y, crop.h]).toEqual([0, 1]);
    expect(crop.w).toBeCloseTo(2 / 3, 9);
  });

  it("Original on a quarter-turned 3:2 holds 2:3 and keeps the whole picture", () => {
    const { aspect, change } = choosePreset("Original", landscape(1));
    expect(aspect).toBeCloseTo(2 / 3, 9);
    expect(change!.patch.crop).toEqual({ x: 0, y: 0, w: 1, h: 1 });
  });

  it("16:9 on a 3:2 landscape keeps the full width; Original without a size uses 3:2", () => {
    const crop = choosePreset("16:9", landscape(0)).change!.patch.crop!;
    expect(crop.w).toBe(1);
    expect(crop.h).toBeCloseTo(1.5 / (16 / 9), 9);
    expect(crop.y).toBeCloseTo((1 - crop.h!) / 2, 9);
    expect(choosePreset("Original", { edits: { rot: 0 } }).aspect).toBe(1.5);
  });

  it("Free only lets go of the aspect", () => {
    expect(choosePreset("Free", landscape(0))).toEqual({ aspect: null, change: null });
  });
});

describe("panel changes merge into one key only", () => {
  const base = edited({
    hsl: { h: [1, 2, 3, 4, 5, 6, 7, 8], s: [9, 9, 9, 9, 9, 9, 9, 9], l: [0, 0, 0, 0, 0, 0, 0, 0] },
    grade: { sh: { h: 200, s: 30 }, mid: { h: 40, s: 10 }, hi: { h: 45, s: 0 }, balance: 12 },
    curve: { rgb: [[0, 0], [1, 1]], r: [[0, 0.1], [1, 1]], g: [[0, 0], [1, 1]], b: [[0, 0], [1, 1]] },
  });

  it("a mixer band replaces one value of one list", () => {
    const c = mixerChange(base.hsl, "s", 2, "Yellow", -40);
    expect(c.label).toBe("Mixer yellow");
    const out = applyTo(base, c);
    expect(out.hsl.s).toEqual([9, 9, -40, 9, 9, 9, 9, 9]);
    expect(out.hsl.h).toEqual(base.hsl.h);
    expect(base.hsl.s[2]).toBe(9);
  });

  it("black and white edits the luminance list whatever mode was chosen", () => {
    expect(mixerList({ ...base, bw: true }, "h")).toBe("l");
    expect(mixerList(base, "h")).toBe("h");
    expect([bwChange(true).label, bwChange(false).label]).toEqual(["Black and white", "Colour"]);
  });

  it("a grading slider changes one value of one range", () => {
    const c = gradeChange(base.grade, "sh", "Shadows", "s", 55);
    expect(c.label).toBe("Grading shadows");
    const out = applyTo(base, c);
    expect(out.grade).toEqual({ ...base.grade, sh: { h: 200, s: 55 } });
  });

  it("a curve edit replaces the shown channel only", () => {
    const out = applyTo(base, curveChange("g", [[0, 0], [0.5, 0.6], [1, 1]]));
    expect(out.curve.g).toEqual([[0, 0], [0.5, 0.6], [1, 1]]);
    expect(out.curve.r).toEqual(base.curve.r);
  });

  it.each([
    ["curve", resetCurve(), "Reset curve"],
    ["hsl", resetMixer(), "Reset mixer"],
    ["grade", resetGrading(), "Reset grading"],
  ] as const)("Reset of %s returns it to the defaults", (key, change, label) => {
    expect(change.label).toBe(label);
    expect(applyTo(base, change)[key]).toEqual(defaultSettings()[key]);
  });

  it("labels lens and slider changes in plain words", () => {
    expect([lensChange(true).label, lensChange(false).label]).toEqual(["Lens correction on", "Lens correction off"]);
    const exposure = SLIDER_SECTIONS.flatMap((s) => s.sliders).find((x) => x.key === "exposure")!;
    expect(sliderChange(exposure, 1.25)).toEqual({ patch: { exposure: 1.25 }, label: "Exposure" });
  });
});
