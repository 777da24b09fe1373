// The develop panel's changes as plain patches with their history labels, so
// each control is exactly one store edit and the arithmetic can be checked.

import { fullSensorCrop, fullFrame, defaultSettings, PARAM_SECTIONS, sectionParams } from "../develop";
import type { Rect, CurvePoint, DevelopSettings, Grade, GradeWheel, Hsl, SettingsPatch, Param, ParamKey, ParamSection } from "../develop";
import type { CurveChannel } from "./curve-edit";

export interface Change {
  patch: SettingsPatch;
  label: string;
}

export type MixerMode = "h" | "s" | "l";
export type GradeRange = "sh" | "mid" | "hi";

/** A quarter turn left (-1) or right (+1); the crop always goes back to the whole picture. */
export function rotate(s: Pick<DevelopSettings, "rot">, dir: -1 | 1): Change {
  const rot = (((s.rot + (dir < 0 ? 3 : 1)) % 4) + 4) % 4;
  return { patch: { rot, crop: fullFrame() }, label: dir < 0 ? "Rotate left" : "Rotate right" };
}

export function flip(s: Pick<DevelopSettings, "flipH" | "flipV">, axis: "h" | "v"): Change {
  return axis === "h"
    ? { patch: { flipH: !s.flipH }, label: "Flip horizontal" }
    : { patch: { flipV: !s.flipV }, label: "Flip vertical" };
}

/** Back to the camera's framing and no straightening; quarter turns and flips stay. */
export function resetCrop(): Change {
  return { patch: { crop: fullFrame(), angle: 0 }, label: "Reset crop" };
}

export function fullSensor(frame: Rect, s: DevelopSettings): Change {
  return { patch: { crop: fullSensorCrop(frame, s) }, label: "Full sensor" };
}

export const ASPECT_PRESETS: ReadonlyArray<{ name: string; value: number | "original" | null }> = [
  { name: "Free", value: null },
  { name: "Original", value: "original" },
  { name: "1:1", value: 1 },
  { name: "4:5", value: 4 / 5 },
  { name: "5:7", value: 5 / 7 },
  { name: "2:3", value: 2 / 3 },
  { name: "3:2", value: 3 / 2 },
  { name: "4:3", value: 4 / 3 },
  { name: "16:9", value: 16 / 9 },
];

/**
 * A chosen aspect preset: the aspect to hold and, for every preset but "Free",
 * the largest centred crop of those proportions inside the camera's framing.
 */
export function choosePreset(
  name: string,
  photo: { width?: number; height?: number; edits: Pick<DevelopSettings, "rot"> },
): { aspect: number | null; change: Change | null } {
  const preset = ASPECT_PRESETS.find((p) => p.name === name);
  if (!preset || preset.value === null) return { aspect: null, change: null };
  const w = photo.width && photo.width > 0 ? photo.width : 3;
  const h = photo.height && photo.height > 0 ? photo.height : 2;
  const odd = photo.edits.rot % 2 !== 0;
  const a = odd ? h / w : w / h;
  const value = preset.value === "original" ? a : preset.value;
  const o = Math.min(1, value / a);
  const sh = Math.min(1, a / value);
  return { aspect: value, change: { patch: { crop: { x: (1 - o) / 2, y: (1 - sh) / 2, w: o, h: sh } }, label: "Crop" } };
}

export function lensChange(on: boolean): Change {
  return { patch: { lens: on }, label: on ? "Lens correction on" : "Lens correction off" };
}

export function bwChange(on: boolean): Change {
  return { patch: { bw: on }, label: on ? "Black and white" : "Colour" };
}

export function curveChange(channel: CurveChannel, points: CurvePoint[]): Change {
  return { patch: { curve: { [channel]: points } }, label: "Tone curve" };
}

export function resetCurve(): Change {
  return { patch: { curve: defaultSettings().curve }, label: "Reset curve" };
}

/** The list the mixer shows: black and white always edits luminance. */
export function mixerList(s: Pick<DevelopSettings, "hsl" | "bw">, mode: MixerMode): MixerMode {
  return s.bw ? "l" : mode;
}

export function mixerChange(hsl: Hsl, list: MixerMode, band: number, bandName: string, value: number): Change {
  const next = hsl[list].slice();
  next[band] = value;
  return { patch: { hsl: { [list]: next } }, label: "Mixer " + bandName.toLowerCase() };
}

export function resetMixer(): Change {
  return { patch: { hsl: defaultSettings().hsl }, label: "Reset mixer" };
}

export const GRADE_RANGES: ReadonlyArray<{ key: GradeRange; name: string }> = [
  { key: "sh", name: "Shadows" },
  { key: "mid", name: "Midtones" },
  { key: "hi", name: "Highlights" },
];

export function gradeChange(grade: Grade, range: GradeRange, name: string, key: keyof GradeWheel, value: number): Change {
  return { patch: { grade: { [range]: { ...grade[range], [key]: value } } }, label: "Grading " + name.toLowerCase() };
}

export function resetGrading(): Change {
  return { patch: { grade: defaultSettings().grade }, label: "Reset grading" };
}

/** The swatch of a grading range: its hue at up to full saturation, half lightness. */
export function gradeSwatch(w: GradeWheel): string {
  return `hsl(${w.h} ${Math.min(100, 1.5 * w.s)}% 50%)`;
}

export type SliderKey = ParamKey;

export type SliderSpec = Pick<Param, "label" | "key" | "min" | "max" | "step" | "def">;

/** The plain sliders by section; each one's history label is its own label. */
export const SLIDER_SECTIONS: ReadonlyArray<{ title: ParamSection; open?: boolean; sliders: readonly SliderSpec[] }> = PARAM_SECTIONS.map(
  (section) => ({ ...section, sliders: sectionParams(section.title) }),
);

export function sliderChange(spec: SliderSpec, value: number): Change {
  return { patch: { [spec.key]: value } as SettingsPatch, label: spec.label };
}
