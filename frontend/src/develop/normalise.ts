// The repair of stored settings. A stored record is read against the shape of
// the defaults: every value whose kind differs from its default's (null, a
// text for a number, a list for a record) gives way to that default, field by
// field, so one damaged value costs at most itself. Lists cannot say their own
// shape, so each list has a rule in the table below. A value kept as stored
// that nests deeper than any setting is dropped: nothing after the repair may
// meet a value too deep to be written as JSON text or copied.

import { fullSensorCrop } from "./geometry";
import type { Mask, Shape } from "./maskRecords";
import type { AddedObject } from "./objectRecords";
import { fullFrame } from "./rect";
import type { Rect } from "./rect";
import { MAX_MASKS, MAX_OBJECTS, clone, defaultSettings, newObject, zeroAdj } from "./settings";
import type { DevelopSettings } from "./settings";

type Json = Record<string, unknown>;

/** Makes a sound list out of whatever was stored where a list belongs. */
export type ListRule = (stored: unknown) => unknown[];

/** List rules by dotted path below the record being repaired; "a.*" stands for every key of "a". */
export type ListRules = Readonly<Record<string, ListRule>>;

function isRecord(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function isNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function kindOf(v: unknown): string {
  if (Array.isArray(v)) return "list";
  if (v === null) return "null";
  if (typeof v === "number") return Number.isFinite(v) ? "number" : "null";
  return typeof v === "object" ? "record" : typeof v;
}

// ---------------------------------------------------------------- nesting

/**
 * How many lists and records deep a settings record reaches: settings, masks,
 * a mask, its parts, a part, its shape, the brush strokes, a stroke and its
 * points list.
 */
export const SETTINGS_DEPTH = 9;

/** Whether `v` nests at most `levels` lists and records deep; looks no deeper than that. */
export function fitsDepth(v: unknown, levels: number = SETTINGS_DEPTH): boolean {
  if (typeof v !== "object" || v === null) return true;
  if (levels <= 0) return false;
  for (const child of Array.isArray(v) ? v : Object.values(v)) if (!fitsDepth(child, levels - 1)) return false;
  return true;
}

/** A copy of a value kept as stored (a key of its own, a list without a rule), or undefined when it nests deeper than any setting. */
function keptAsStored(v: unknown): unknown {
  return fitsDepth(v) ? clone(v) : undefined;
}

// ---------------------------------------------------------------- crop

// Crops the crop tool made sit on their bounds up to rounding; only more than
// that counts as reaching past them.
const CROP_SLACK = 0.000001;

/** The part of `crop` inside `bounds`, or null when no area of it is left. */
export function cropOverlap(crop: Rect, bounds: Rect): Rect | null {
  const x = Math.max(crop.x, bounds.x);
  const y = Math.max(crop.y, bounds.y);
  const w = Math.min(crop.x + crop.w, bounds.x + bounds.w) - x;
  const h = Math.min(crop.y + crop.h, bounds.y + bounds.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/** The crop brought within `bounds` with a positive size; the whole picture when nothing of it lies within. */
export function cropWithin<T extends Rect>(crop: T, bounds: Rect): T {
  const inside =
    crop.w > 0 &&
    crop.h > 0 &&
    crop.x >= bounds.x - CROP_SLACK &&
    crop.y >= bounds.y - CROP_SLACK &&
    crop.x + crop.w <= bounds.x + bounds.w + CROP_SLACK &&
    crop.y + crop.h <= bounds.y + bounds.h + CROP_SLACK;
  if (inside) return crop;
  return { ...crop, ...(cropOverlap(crop, bounds) ?? fullFrame()) };
}

const usableFrame = (frame: Rect | null | undefined) => (frame && frame.w > 0 && frame.h > 0 ? frame : null);

// ---------------------------------------------------------------- records

function ruleAt(rules: ListRules, path: string): ListRule | undefined {
  return rules[path] ?? rules[path.replace(/[^.]+$/, "*")];
}

/**
 * `stored` in the shape of `def`: records keep the defaults' keys in their
 * order with each value repaired, followed by the stored record's own extra
 * keys; numbers, texts and booleans are kept when they are of the default's
 * kind; lists go through their rule (a list without one is kept when it is one).
 */
export function repairLike<T>(def: T, stored: unknown, rules: ListRules = {}, path = ""): T {
  if (Array.isArray(def)) {
    const rule = ruleAt(rules, path);
    if (rule) return rule(stored) as T;
    return clone(Array.isArray(stored) && fitsDepth(stored) ? stored : def) as T;
  }
  if (isRecord(def)) {
    if (!isRecord(stored)) return clone(def);
    const out: Json = {};
    for (const key of Object.keys(def)) out[key] = repairLike(def[key], stored[key], rules, path === "" ? key : path + "." + key);
    for (const key of Object.keys(stored)) {
      if (Object.hasOwn(def, key) || key === "__proto__") continue;
      const kept = keptAsStored(stored[key]);
      if (kept !== undefined) out[key] = kept;
    }
    return out as T;
  }
  return (kindOf(stored) === kindOf(def) ? stored : def) as T;
}

// ---------------------------------------------------------------- list rules

/** Whole groups of `size` finite numbers (points x, y or prompts x, y, label); a group with a bad entry goes. */
const numberGroups =
  (size: number): ListRule =>
  (stored) => {
    if (!Array.isArray(stored)) return [];
    // A stroke holds hundreds of numbers and a catalog thousands of strokes: a
    // sound list, the usual case, is copied whole without a list per group.
    if (stored.length % size === 0 && stored.every(isNumber)) return stored.slice();
    const out: number[] = [];
    for (let i = 0; i + size <= stored.length; i += size) {
      let whole = true;
      for (let k = i; k < i + size; k++) whole &&= isNumber(stored[k]);
      if (whole) for (let k = i; k < i + size; k++) out.push(stored[k] as number);
    }
    return out;
  };

const promptNumbers = numberGroups(3);
const strokePoints = numberGroups(2);

/** Colour-mixer bands: exactly eight numbers, a bad entry becoming 0; any other length gives eight zeros. */
const bandValues: ListRule = (stored) =>
  Array.isArray(stored) && stored.length === 8 ? stored.map((v) => (isNumber(v) ? v : 0)) : [0, 0, 0, 0, 0, 0, 0, 0];

/** Curve points that are pairs of numbers; fewer than two of them give the identity curve. */
const curvePoints: ListRule = (stored) => {
  const points = Array.isArray(stored)
    ? stored.filter((p): p is number[] => Array.isArray(p) && p.length >= 2 && isNumber(p[0]) && isNumber(p[1])).map((p) => [p[0], p[1]])
    : [];
  return points.length >= 2 ? points : [[0, 0], [1, 1]];
};

/** The first `max` entries that are records passing `keep`, each rebuilt by `make`. */
const records =
  (max: number, keep: (r: Json) => boolean, make: (r: Json) => unknown): ListRule =>
  (stored) =>
    (Array.isArray(stored) ? stored : []).filter((r): r is Json => isRecord(r) && keep(r)).slice(0, max).map(make);

// ---------------------------------------------------------------- masks

// A damaged coordinate falls back to where a new shape of the kind would sit
// on an unturned picture.
const SHAPE_DEFAULTS: Readonly<Record<Shape["type"], () => Json>> = {
  linear: () => ({ type: "linear", x0: 0.5, y0: 0.2, x1: 0.5, y1: 0.55 }),
  radial: () => ({ type: "radial", cx: 0.5, cy: 0.5, rx: 0.3, ry: 0.3, angle: 0, feather: 0.5 }),
  brush: () => ({ type: "brush", strokes: [] }),
  luma: () => ({ type: "luma", lo: 0.6, hi: 1, feather: 0.4 }),
  colour: () => ({ type: "colour", hue: 210, range: 25, feather: 0.4 }),
  subject: () => ({ type: "subject", auto: true, points: [] }),
};

const STROKE_DEFAULTS = (): Json => ({ size: 0.06, feather: 0.6, flow: 1, erase: false, pts: [] });

const SHAPE_LISTS: ListRules = {
  strokes: records(Infinity, () => true, (s) => repairLike(STROKE_DEFAULTS(), s, { pts: strokePoints })),
  points: promptNumbers,
};

/** The shape repaired against its kind's defaults; nothing for a value that names no known kind. */
function shapeFrom(stored: unknown): Shape | null {
  if (!isRecord(stored) || typeof stored.type !== "string" || !Object.hasOwn(SHAPE_DEFAULTS, stored.type)) return null;
  return repairLike(SHAPE_DEFAULTS[stored.type as Shape["type"]](), stored, SHAPE_LISTS) as unknown as Shape;
}

const MASK_KEYS: readonly string[] = ["name", "on", "invert", "amount", "parts", "adj"];

function maskFrom(stored: Json): Mask {
  const out: Json = {};
  for (const key of Object.keys(stored)) {
    if (key === "shape" || key === "__proto__") continue;
    // The keys rebuilt below keep their stored place; the others are kept as stored.
    const kept = MASK_KEYS.includes(key) ? null : keptAsStored(stored[key]);
    if (kept !== undefined) out[key] = kept;
  }
  out.name = typeof stored.name === "string" ? stored.name : "Mask";
  out.on = stored.on !== false;
  out.invert = Boolean(stored.invert);
  out.amount = isNumber(stored.amount) ? stored.amount : 100;
  // Masks written before parts existed held one shape of their own.
  const listed: unknown[] = Array.isArray(stored.parts) ? stored.parts : stored.shape ? [{ mode: "add", shape: stored.shape }] : [];
  const parts: { mode: string; shape: Shape }[] = [];
  for (const p of listed) {
    const shape = isRecord(p) ? shapeFrom(p.shape) : null;
    if (!shape) continue;
    const mode = parts.length === 0 || typeof (p as Json).mode !== "string" ? "add" : ((p as Json).mode as string);
    parts.push({ mode, shape });
  }
  out.parts = parts;
  out.adj = repairLike(zeroAdj(), stored.adj);
  return out as unknown as Mask;
}

// ---------------------------------------------------------------- objects

function objectFrom(stored: Json): AddedObject {
  const name = typeof stored.name === "string" ? stored.name : "Object";
  const def = { ...newObject(stored.src as string, name, 0.5, 0.5), id: stored.id as string };
  const out = repairLike(def, stored, { "q.points": promptNumbers });
  out.q = { auto: out.q.auto, points: out.q.points };
  return out;
}

// ---------------------------------------------------------------- settings

const SETTINGS_LISTS: ListRules = {
  "curve.*": curvePoints,
  "hsl.*": bandValues,
  masks: records(MAX_MASKS, (m) => typeof m.id === "string", maskFrom),
  "backdrop.points": promptNumbers,
  objects: records(MAX_OBJECTS, (o) => typeof o.id === "string" && typeof o.src === "string", objectFrom),
};

/**
 * A complete, repaired record from stored settings of any age; the defaults
 * when none are stored. The crop is brought within the picture: the sensor
 * around it when the photo's camera `frame` is known, else the picture itself.
 */
export function normaliseSettings(stored: unknown, frame?: Rect | null): DevelopSettings {
  const n = repairLike(defaultSettings(), stored, SETTINGS_LISTS);
  n.crop = cropWithin(n.crop, fullSensorCrop(usableFrame(frame), n));
  return n;
}

/**
 * A stored preset patch made safe to merge: a key whose value is of the wrong
 * kind is left out (the preset then leaves that setting alone); records are
 * repaired one level down, as deep as the merge reaches, so a partial group
 * keeps patching only what it names.
 */
export function normalisePatch(stored: unknown): Partial<DevelopSettings> {
  if (!isRecord(stored)) return {};
  const def = defaultSettings() as unknown as Json;
  const out: Json = {};
  for (const key of Object.keys(stored)) {
    const v = stored[key];
    if (key === "__proto__") continue;
    if (!Object.hasOwn(def, key)) {
      const kept = keptAsStored(v);
      if (kept !== undefined) out[key] = kept;
      continue;
    }
    const d = def[key];
    if (kindOf(v) !== kindOf(d)) continue;
    if (!isRecord(d)) {
      out[key] = repairLike(d, v, SETTINGS_LISTS, key);
      continue;
    }
    const group: Json = {};
    for (const sub of Object.keys(v as Json)) {
      const sv = (v as Json)[sub];
      if (sub === "__proto__") continue;
      if (!Object.hasOwn(d, sub)) {
        const kept = keptAsStored(sv);
        if (kept !== undefined) group[sub] = kept;
      } else if (kindOf(sv) === kindOf(d[sub])) group[sub] = repairLike(d[sub], sv, SETTINGS_LISTS, key + "." + sub);
    }
    out[key] = group;
  }
  // A whole crop is kept within the picture; a partial one takes the rest from the photo it patches.
  const crop = out.crop;
  if (isRecord(crop) && ["x", "y", "w", "h"].every((k) => isNumber(crop[k]))) out.crop = cropWithin(crop as unknown as Rect, fullFrame());
  return out as Partial<DevelopSettings>;
}
