import { clone, sectionParams } from "../develop";
import type { DevelopSettings, ParamSection } from "../develop";
import type { Preset } from "./types";

const sliders = (section: ParamSection) => sectionParams(section).map((p) => p.key);

/** The settings keys divided into the groups that copy, paste, sync and presets offer. */
export const SECTION_GROUPS: ReadonlyArray<{ name: string; keys: readonly (keyof DevelopSettings)[] }> = [
  { name: "RAW profile", keys: ["profile"] },
  { name: "Lens corrections", keys: ["lens"] },
  { name: "White balance", keys: sliders("White balance") },
  { name: "Light", keys: sliders("Light") },
  { name: "Tone curve", keys: ["curve"] },
  { name: "Presence", keys: [...sliders("Presence"), "bw"] },
  { name: "Colour mixer", keys: ["hsl"] },
  { name: "Colour grading", keys: ["grade"] },
  { name: "Detail", keys: sliders("Detail") },
  { name: "Effects", keys: sliders("Effects") },
  { name: "Crop and rotate", keys: ["crop", "angle", "rot", "flipH", "flipV"] },
  { name: "Masks", keys: ["masks"] },
  { name: "Background removal", keys: ["backdrop"] },
  { name: "Added objects", keys: ["objects"] },
];

export const GROUP_NAMES: readonly string[] = SECTION_GROUPS.map((g) => g.name);

export const DEFAULT_GROUPS: readonly string[] = GROUP_NAMES.slice(0, 10);

/** A patch with a deep copy of every key of the named groups, in group order. */
export function pickGroups(settings: DevelopSettings, groups: readonly string[]): Partial<DevelopSettings> {
  const patch: Record<string, unknown> = {};
  for (const name of groups) {
    const group = SECTION_GROUPS.find((g) => g.name === name);
    if (!group) continue;
    for (const key of group.keys) patch[key] = clone(settings[key]);
  }
  return patch as Partial<DevelopSettings>;
}

const flat = [
  [0, 0],
  [1, 1],
];

export const BUILTIN_PRESETS: readonly Preset[] = [
  { id: "b-punch", name: "Punch", group: "Colour", patch: { contrast: 18, clarity: 14, vibrance: 22, blacks: -8 } },
  { id: "b-natural", name: "Natural lift", group: "Colour", patch: { exposure: 0.15, highlights: -25, shadows: 25, vibrance: 10 } },
  {
    id: "b-warm",
    name: "Golden hour",
    group: "Colour",
    patch: {
      temp: 18,
      tint: 4,
      highlights: -20,
      vibrance: 15,
      grade: { sh: { h: 215, s: 12 }, mid: { h: 40, s: 0 }, hi: { h: 42, s: 18 }, balance: 0 },
    },
  },
  {
    id: "b-cool",
    name: "Cool morning",
    group: "Colour",
    patch: { temp: -14, contrast: 8, vibrance: 8, grade: { sh: { h: 220, s: 16 }, mid: { h: 40, s: 0 }, hi: { h: 195, s: 8 }, balance: 0 } },
  },
  {
    id: "b-teal",
    name: "Teal and orange",
    group: "Colour",
    patch: { contrast: 12, vibrance: 12, grade: { sh: { h: 190, s: 28 }, mid: { h: 40, s: 0 }, hi: { h: 35, s: 22 }, balance: 0 } },
  },
  {
    id: "b-portrait",
    name: "Soft portrait",
    group: "Portrait",
    patch: { exposure: 0.2, contrast: -6, highlights: -15, shadows: 15, texture: -20, clarity: -8, vibrance: 8 },
  },
  {
    id: "b-matte",
    name: "Matte film",
    group: "Film",
    patch: {
      contrast: 6,
      saturation: -12,
      grain: 18,
      curve: {
        rgb: [
          [0, 0.06],
          [0.3, 0.28],
          [0.75, 0.78],
          [1, 0.95],
        ],
        r: clone(flat) as [number, number][],
        g: clone(flat) as [number, number][],
        b: clone(flat) as [number, number][],
      },
    },
  },
  {
    id: "b-landscape",
    name: "Landscape",
    group: "Colour",
    patch: { highlights: -35, shadows: 30, clarity: 18, dehaze: 12, vibrance: 25, sharpen: 35 },
  },
  { id: "b-bw", name: "B&W classic", group: "Black and white", patch: { bw: true, contrast: 15, clarity: 10 } },
  {
    id: "b-bwhard",
    name: "B&W high contrast",
    group: "Black and white",
    patch: {
      bw: true,
      contrast: 35,
      blacks: -20,
      whites: 15,
      grain: 22,
      curve: {
        rgb: [
          [0, 0],
          [0.25, 0.2],
          [0.75, 0.8],
          [1, 1],
        ],
        r: clone(flat) as [number, number][],
        g: clone(flat) as [number, number][],
        b: clone(flat) as [number, number][],
      },
    },
  },
  { id: "b-sharp", name: "Sharpen for screen", group: "Detail", patch: { sharpen: 45, noise: 10 } },
  { id: "b-vig", name: "Soft vignette", group: "Effects", patch: { vignette: -28 } },
].map((p) => ({ ...p, builtin: true }) as Preset);
