// The per-photo develop record: defaults, deep copy and one-level merge (the
// repair of stored records is in normalise.ts). Settings are compared and used as cache keys by
// their JSON text, so every record built here keeps the defaults' key order.

import type { Mask, MaskAdjust, PromptSet } from "./maskRecords";
import type { AddedObject, ObjectShadow } from "./objectRecords";
import { MASK_ADJUST_KEYS, paramDefaults } from "./params";
import type { ParamValues } from "./params";
import type { Rect } from "./rect";

export type CurvePoint = [number, number];

export interface Curves {
  rgb: CurvePoint[];
  r: CurvePoint[];
  g: CurvePoint[];
  b: CurvePoint[];
}

export interface Hsl {
  h: number[];
  s: number[];
  l: number[];
}

export interface GradeWheel {
  h: number;
  s: number;
}

export interface Grade {
  sh: GradeWheel;
  mid: GradeWheel;
  hi: GradeWheel;
  balance: number;
}

export interface Backdrop extends PromptSet {
  on: boolean;
  fill: "transparent" | "colour";
  colour: string;
}

/** The sliders' values come from the parameter table; the rest are written out here. */
export interface DevelopSettings extends ParamValues {
  profile: "camera" | "linear";
  lens: boolean;
  curve: Curves;
  hsl: Hsl;
  grade: Grade;
  bw: boolean;
  crop: Rect;
  angle: number;
  rot: number;
  flipH: boolean;
  flipV: boolean;
  masks: Mask[];
  backdrop: Backdrop;
  objects: AddedObject[];
}

/** A patch for `mergeSettings`: whole values, or second-level records that overlay the current ones. */
export type SettingsPatch = {
  [K in keyof DevelopSettings]?: DevelopSettings[K] extends unknown[]
    ? DevelopSettings[K]
    : DevelopSettings[K] extends object
      ? Partial<DevelopSettings[K]>
      : DevelopSettings[K];
};

/** The mask slider keys, in the order of the shader's per-mask block and of a stored mask's adjustments. */
export const ADJ_KEYS: readonly (keyof MaskAdjust)[] = MASK_ADJUST_KEYS;

export const BAND_NAMES: readonly string[] = ["Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"];
export const BAND_HUES: readonly number[] = [0, 30, 60, 120, 180, 240, 280, 320];
export const BAND_COLOURS: readonly string[] = [
  "#e5484d",
  "#f08c3a",
  "#e6c93a",
  "#4cb05a",
  "#3fb8b0",
  "#4a7fe0",
  "#8d5fd6",
  "#d457b5",
];

export { MAX_MASKS, MAX_OBJECTS, MAX_PARTS } from "./codes";

const identityCurve = (): CurvePoint[] => [
  [0, 0],
  [1, 1],
];
const zeros8 = (): number[] => [0, 0, 0, 0, 0, 0, 0, 0];

export function defaultSettings(): DevelopSettings {
  return {
    profile: "camera",
    lens: true,
    // Stored records keep the tone curve, mixer and grading between Presence and Detail.
    ...(paramDefaults(["White balance", "Light", "Presence"]) as ParamValues),
    curve: { rgb: identityCurve(), r: identityCurve(), g: identityCurve(), b: identityCurve() },
    hsl: { h: zeros8(), s: zeros8(), l: zeros8() },
    grade: { sh: { h: 220, s: 0 }, mid: { h: 40, s: 0 }, hi: { h: 45, s: 0 }, balance: 0 },
    ...paramDefaults(["Detail", "Effects"]),
    bw: false,
    crop: { x: 0, y: 0, w: 1, h: 1 },
    angle: 0,
    rot: 0,
    flipH: false,
    flipV: false,
    masks: [],
    backdrop: { on: false, auto: true, points: [], fill: "transparent", colour: "#ffffff" },
    objects: [],
  };
}

export function zeroAdj(): MaskAdjust {
  const adj = {} as MaskAdjust;
  for (const k of ADJ_KEYS) adj[k] = 0;
  return adj;
}

function defaultShadow(): ObjectShadow {
  return { on: false, strength: 45, angle: 70, length: 60, soft: 40 };
}

function randomId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  let hex = "";
  for (let i = 0; i < 16; i++) hex += Math.floor(Math.random() * 16).toString(16);
  return `${Date.now()}${hex}`;
}

export function newObject(src: string, name: string, x: number, y: number): AddedObject {
  return {
    id: randomId(),
    name,
    on: true,
    src,
    q: { auto: true, points: [] },
    x,
    y,
    size: 0.25,
    angle: 0,
    flip: false,
    opacity: 100,
    match: 60,
    exposure: 0,
    warmth: 0,
    saturation: 0,
    soften: 0,
    edge: 40,
    shadow: defaultShadow(),
  };
}

/** A deep copy through JSON text. */
export function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

type Json = Record<string, unknown>;

function isRecord(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** The one-level merge behind `mergeSettings`. */
function mergeRecord(base: unknown, patch: unknown): Json {
  const out = clone(base) as Json;
  if (!isRecord(patch)) return out;
  for (const key of Object.keys(patch)) {
    const v = patch[key];
    const c = out[key];
    if (isRecord(v) && typeof c === "object" && c !== null) {
      out[key] = { ...(c as Json), ...clone(v) };
    } else {
      out[key] = clone(v);
    }
  }
  return out;
}

export function mergeSettings(base: DevelopSettings, patch: SettingsPatch | Json): DevelopSettings {
  return mergeRecord(base, patch) as unknown as DevelopSettings;
}
