import { defaultSettings } from "../develop";
import type { DevelopSettings } from "../develop";
import { editedAsJudged } from "./deferred";
import type { Filter, Photo, StoreState } from "./types";

export const LABELS = ["red", "yellow", "green", "blue", "purple"] as const;

export const LABEL_COLOURS: Record<string, string> = {
  red: "#e5484d",
  yellow: "#e6c93a",
  green: "#4cb05a",
  blue: "#4a7fe0",
  purple: "#8d5fd6",
};

let defaultText: string | null = null;
/** Records are never changed in place, so each is judged once: the library asks about every photo on every change. */
const judged = new WeakMap<DevelopSettings, boolean>();

/** An unedited record: its JSON text, key order included, is that of fresh defaults. */
export function isDefault(settings: DevelopSettings): boolean {
  const known = judged.get(settings);
  if (known !== undefined) return known;
  if (defaultText === null) defaultText = JSON.stringify(defaultSettings());
  // A mask or an added object alone makes the text differ; such records are the long ones.
  const same = !(settings.masks?.length > 0 || settings.objects?.length > 0) && JSON.stringify(settings) === defaultText;
  judged.set(settings, same);
  return same;
}

/** A photo with edits; one whose settings are still text is not parsed to tell. */
export function isEdited(photo: Pick<Photo, "edits">): boolean {
  return editedAsJudged(photo) ?? !isDefault(photo.edits);
}

export function emptyFilter(): Filter {
  return { minRating: 0, flag: "all", label: "any", text: "", folder: null, editedOnly: false };
}

/** A filter that narrows the grid; the folder choice does not count. */
export function hasFilter(f: Filter): boolean {
  return f.minRating > 0 || f.flag !== "all" || f.label !== "any" || f.text.trim() !== "" || f.editedOnly;
}

function passes(p: Photo, f: Filter, text: string): boolean {
  if (p.rating < f.minRating) return false;
  if (f.flag === "picks" && p.flag !== 1) return false;
  if (f.flag === "rejected" && p.flag !== -1) return false;
  if (f.flag === "unflagged" && p.flag !== 0) return false;
  if (f.label !== "any" && p.label !== f.label) return false;
  if (f.folder !== null && p.folder !== f.folder) return false;
  if (f.editedOnly && !isEdited(p)) return false;
  if (text !== "") {
    const fields = [p.name, p.camera, p.lens, p.copyName, ...(p.keywords ?? [])];
    if (!fields.some((v) => typeof v === "string" && v.toLowerCase().includes(text))) return false;
  }
  return true;
}

function compareKeys(a: string | number, b: string | number): number {
  if (typeof a === "number" && typeof b === "number") return a - b;
  const x = String(a);
  const y = String(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

function sortKey(p: Photo, key: StoreState["sort"]): string | number {
  switch (key) {
    case "name":
      return (p.name ?? "").toLowerCase();
    case "taken":
      return p.taken ?? "";
    case "rating":
      return p.rating ?? 0;
    case "modified":
      return p.modified ?? 0;
  }
}

/** The web view's locale-aware comparison, made once: `localeCompare` sets one up for every call. */
let collator: Intl.Collator | null = null;
/** The last answer and what it was made from: selection, toasts and the like leave it standing. */
let visibleMemo: { from: readonly unknown[]; photos: Photo[] } | null = null;

/** The photos that pass the filter, in the library's order. Recomputed only when the photos, filter or sort change. */
export function visiblePhotos(state: StoreState): Photo[] {
  const from = [state.photos, state.filter, state.sort, state.sortDesc];
  if (visibleMemo && visibleMemo.from.every((v, i) => v === from[i])) return visibleMemo.photos;
  collator ??= new Intl.Collator();
  const byName = collator.compare;
  const text = state.filter.text.trim().toLowerCase();
  const kept = state.photos.filter((p) => passes(p, state.filter, text));
  const dir = state.sortDesc ? -1 : 1;
  const sorted = kept
    .map((p, i) => ({ p, i, k: sortKey(p, state.sort) }))
    .sort((a, b) => {
      const c = compareKeys(a.k, b.k) || byName(a.p.name ?? "", b.p.name ?? "");
      return c !== 0 ? c * dir : a.i - b.i;
    })
    .map((e) => e.p);
  visibleMemo = { from, photos: sorted };
  return sorted;
}
