// The develop sliders: one row each. The settings record, its defaults, the
// panel's slider sections, the copy groups, the mask sliders and their stored
// keys, the renderer's uniform values and the shader's declarations and
// per-mask sums are all read from this table.
//
// A new slider is one row here plus the shader code that uses its value
// (`g` + the uniform's name without its `u` for a mask row, which already holds
// the masks' sum; the uniform itself otherwise), and the same arithmetic in the
// CPU twin of the shader where render tests check it. Its key lands in stored
// settings, so keys are never renamed; a mask row takes the next free slot,
// because the order of the slots is the order of a stored mask's keys.

/** The slider sections in panel order; `open: false` starts folded. */
export const PARAM_SECTIONS = [
  { title: "White balance" },
  { title: "Light" },
  { title: "Presence" },
  { title: "Detail", open: false },
  { title: "Effects", open: false },
] as const;

export type ParamSection = (typeof PARAM_SECTIONS)[number]["title"];

/** How a slider also acts as a mask adjustment. */
export interface MaskSlot {
  /** Position in a mask's adjustments: stored key order and the shader's per-mask block. */
  slot: number;
  /** The mask slider's range where it differs from the panel's. */
  min?: number;
  max?: number;
  /** Bounds of the effective value (photo plus every mask), in shader units. */
  lo?: number;
  hi?: number;
}

export interface DevelopParam {
  /** The key in stored settings and, for a mask row, in a mask's adjustments. */
  key: string;
  /** The slider's label and its history step's label. */
  label: string;
  section: ParamSection;
  /** Range and step; the readout follows them (two decimals below a step of 1, "+" when the range is bipolar). */
  min: number;
  max: number;
  step: number;
  def: number;
  /** Stored value ÷ scale is what the shader gets. */
  scale: number;
  uniform: string;
  mask?: MaskSlot;
}

const pct = { min: -100, max: 100, step: 1, def: 0, scale: 100 } as const;

/** Rows in section order; within a section, in panel order. */
const ROWS = [
  { key: "temp", label: "Temperature", section: "White balance", ...pct, uniform: "uTemp", mask: { slot: 6 } },
  { key: "tint", label: "Tint", section: "White balance", ...pct, uniform: "uTint", mask: { slot: 7 } },
  { key: "exposure", label: "Exposure", section: "Light", min: -5, max: 5, step: 0.05, def: 0, scale: 1, uniform: "uExposure", mask: { slot: 0, min: -4, max: 4 } },
  { key: "contrast", label: "Contrast", section: "Light", ...pct, uniform: "uContrast", mask: { slot: 1 } },
  { key: "highlights", label: "Highlights", section: "Light", ...pct, uniform: "uHighlights", mask: { slot: 2 } },
  { key: "shadows", label: "Shadows", section: "Light", ...pct, uniform: "uShadows", mask: { slot: 3 } },
  { key: "whites", label: "Whites", section: "Light", ...pct, uniform: "uWhites", mask: { slot: 4 } },
  { key: "blacks", label: "Blacks", section: "Light", ...pct, uniform: "uBlacks", mask: { slot: 5 } },
  { key: "texture", label: "Texture", section: "Presence", ...pct, uniform: "uTexture", mask: { slot: 9 } },
  { key: "clarity", label: "Clarity", section: "Presence", ...pct, uniform: "uClarity", mask: { slot: 10 } },
  { key: "dehaze", label: "Dehaze", section: "Presence", ...pct, uniform: "uDehaze", mask: { slot: 11 } },
  { key: "vibrance", label: "Vibrance", section: "Presence", ...pct, uniform: "uVibrance" },
  // A mask can take saturation no lower than full black and white.
  { key: "saturation", label: "Saturation", section: "Presence", ...pct, uniform: "uSaturation", mask: { slot: 8, lo: -1 } },
  // Masks may take back sharpening and noise reduction the photo applies, never below none.
  { key: "sharpen", label: "Sharpening", section: "Detail", ...pct, min: 0, uniform: "uSharpen", mask: { slot: 12, min: -100, lo: 0 } },
  { key: "noise", label: "Noise reduction", section: "Detail", ...pct, min: 0, uniform: "uNoise", mask: { slot: 13, min: -100, lo: 0, hi: 1 } },
  { key: "vignette", label: "Vignette", section: "Effects", ...pct, uniform: "uVignette" },
  { key: "grain", label: "Grain", section: "Effects", ...pct, min: 0, uniform: "uGrain" },
] as const satisfies readonly DevelopParam[];

type Row = (typeof ROWS)[number];
export type ParamKey = Row["key"];
export type MaskAdjustKey = Extract<Row, { mask: MaskSlot }>["key"];

/** Every slider's value in a settings record. */
export type ParamValues = { [K in ParamKey]: number };
/** A mask's adjustment values, one per mask row. */
export type MaskAdjustValues = { [K in MaskAdjustKey]: number };

/** A row of the table with its key narrowed to the settings keys. */
export interface Param extends DevelopParam {
  key: ParamKey;
}

export interface MaskParam extends Param {
  key: MaskAdjustKey;
  mask: MaskSlot;
}

export const DEVELOP_PARAMS: readonly Param[] = ROWS;

/** The mask rows in slot order. */
export const MASK_PARAMS: readonly MaskParam[] = DEVELOP_PARAMS
  .filter((p): p is MaskParam => p.mask !== undefined)
  .sort((a, b) => a.mask.slot - b.mask.slot);

/** The mask adjustment keys, in slot order. */
export const MASK_ADJUST_KEYS: readonly MaskAdjustKey[] = MASK_PARAMS.map((p) => p.key);

/** The rows of each slider section, in panel order. */
export function sectionParams(title: ParamSection): readonly Param[] {
  return DEVELOP_PARAMS.filter((p) => p.section === title);
}

/** The defaults of the named sections' sliders, in table order. */
export function paramDefaults(titles: readonly ParamSection[]): Partial<ParamValues> {
  const out: Partial<ParamValues> = {};
  for (const p of DEVELOP_PARAMS) if (titles.includes(p.section)) out[p.key] = p.def;
  return out;
}

/** Each slider's uniform and the value it takes: the stored value over the row's scale. */
export function sliderUniforms(values: ParamValues): Array<[string, number]> {
  return DEVELOP_PARAMS.map((p) => [p.uniform, values[p.key] / p.scale]);
}

/** The name of a mask row's effective value (photo plus masks) in the shader. */
export function effectiveName(p: DevelopParam): string {
  return "g" + p.uniform.slice(1);
}
