// Reading the catalog document. A document that is not a catalog at all is
// reported as such, so its file is kept; inside a catalog every photo and
// preset is repaired field by field, so a damaged value costs only itself.

import { fitsDepth, normalisePatch, normaliseSettings } from "../develop";
import type { Rect } from "../develop";
import { newId } from "../backend";
import { LABELS } from "./filter";
import type { Photo, Preset, Snapshot } from "./types";

type Json = Record<string, unknown>;

export type CatalogRead = { ok: true; photos: Photo[]; presets: Preset[] } | { ok: false; reason: string };

function isRecord(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);
const isText = (v: unknown) => typeof v === "string";
const isBoolean = (v: unknown) => typeof v === "boolean";
const isFrame = (v: unknown) => isRecord(v) && ["x", "y", "w", "h"].every((k) => isNumber(v[k])) && (v.w as number) > 0 && (v.h as number) > 0;
const RAW_MODES: readonly unknown[] = ["sensor", "sensor-generic", "preview"];
const FLAGS: readonly unknown[] = [-1, 0, 1];
const isLabel = (v: unknown) => v === "" || (LABELS as readonly unknown[]).includes(v);

/**
 * A stored record's own fields, without those that nest deeper than any
 * setting (they could not be written as JSON text again); `repaired` names the
 * fields the caller rebuilds itself.
 */
function shallowFields(stored: Json, repaired: readonly string[]): Json {
  const out: Json = { ...stored };
  for (const key of Object.keys(out)) if (!repaired.includes(key) && !fitsDepth(out[key])) delete out[key];
  return out;
}

/** Fields a photo may lack; one holding a value of the wrong kind is dropped, as if it had never been learnt. */
const OPTIONAL: Readonly<Record<string, (v: unknown) => boolean>> = {
  folder: isText,
  size: isNumber,
  modified: isNumber,
  camera: isText,
  lens: isText,
  iso: isNumber,
  shutter: isText,
  aperture: isNumber,
  focal: isNumber,
  taken: isText,
  width: isNumber,
  height: isNumber,
  raw: isBoolean,
  copyOf: isText,
  copyName: isText,
  rawMode: (v) => RAW_MODES.includes(v),
  hasLens: isBoolean,
  frame: isFrame,
};

/** Fields every photo has, with the value a damaged one falls back to. */
const REQUIRED: Readonly<Record<string, [(v: unknown) => boolean, (p: Json) => unknown]>> = {
  path: [isText, () => ""],
  name: [isText, (p) => (isText(p.path) ? (p.path as string).split(/[\\/]/).pop() : "") || "Photo"],
  rating: [(v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 5, () => 0],
  flag: [(v) => FLAGS.includes(v), () => 0],
  label: [isLabel, () => ""],
};

function snapshotsFrom(stored: unknown, frame: Rect | undefined): Snapshot[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(isRecord).map((s, i) => ({
    ...shallowFields(s, ["settings"]),
    name: isText(s.name) ? (s.name as string) : "Snapshot " + (i + 1),
    settings: normaliseSettings(s.settings, frame),
  }));
}

function photoFrom(stored: Json, ids: Set<string>): Photo {
  const p = shallowFields(stored, ["edits", "snapshots", "keywords"]);
  for (const [key, valid] of Object.entries(OPTIONAL)) if (key in p && !valid(p[key])) delete p[key];
  for (const [key, [valid, fallback]] of Object.entries(REQUIRED)) if (!valid(p[key])) p[key] = fallback(p);
  // Two photos under one id would be edited as one: the second gets an id of its own.
  if (!isText(p.id) || p.id === "" || ids.has(p.id as string)) p.id = newId();
  ids.add(p.id as string);
  p.keywords = Array.isArray(p.keywords) ? p.keywords.filter(isText) : [];
  p.edits = normaliseSettings(p.edits, p.frame as Rect | undefined);
  p.snapshots = snapshotsFrom(p.snapshots, p.frame as Rect | undefined);
  return p as unknown as Photo;
}

function presetFrom(stored: Json): Preset {
  return {
    ...shallowFields(stored, ["patch"]),
    id: isText(stored.id) ? (stored.id as string) : newId(),
    name: isText(stored.name) ? (stored.name as string) : "Preset",
    group: isText(stored.group) ? (stored.group as string) : "My presets",
    patch: normalisePatch(stored.patch),
  };
}

/** The photos and presets of a catalog document's text, or why the text is no catalog. */
export function readCatalog(text: string): CatalogRead {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch (err) {
    return { ok: false, reason: err instanceof Error ? err.message : String(err) };
  }
  if (!isRecord(doc)) return { ok: false, reason: "the file holds no catalog" };
  // A missing list is an empty one; a list replaced by anything else means the
  // document is not what it claims, and its file must be kept as it is.
  if (doc.photos !== undefined && !Array.isArray(doc.photos)) return { ok: false, reason: "its list of photos is damaged" };
  if (doc.presets !== undefined && !Array.isArray(doc.presets)) return { ok: false, reason: "its list of presets is damaged" };
  const ids = new Set<string>();
  const photos = ((doc.photos as unknown[] | undefined) ?? []).filter(isRecord).map((p) => photoFrom(p, ids));
  const presets = ((doc.presets as unknown[] | undefined) ?? []).filter(isRecord).map(presetFrom);
  return { ok: true, photos, presets };
}
