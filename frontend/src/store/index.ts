// The catalog store: one immutable state object, its listeners and every
// action the views call. Saving and loading the catalog document live in
// persistence.ts, the develop histories in history.ts.

import { useSyncExternalStore } from "react";
import { clone, defaultSettings, mergeSettings } from "../develop";
import type { DevelopSettings, SettingsPatch } from "../develop";
import { forgetCopies, newId } from "../backend";
import { errorText } from "../base";
import { emptyFilter, visiblePhotos } from "./filter";
import { pickGroups } from "./groups";
import { clearHistories, forgetHistory, historyFor, moveTo, recordStep } from "./history";
import { catalogBody } from "./catalogBody";
import { catalogLoading, catalogText as documentText, loadCatalogDocument, resetPersistenceForTests, scheduleSave } from "./persistence";
import type { Filter, History, Module, OpenedInfo, Photo, Preset, SortKey, StoreState } from "./types";

export * from "./types";
export { LABELS, LABEL_COLOURS, emptyFilter, hasFilter, isDefault, isEdited, visiblePhotos } from "./filter";
export { BUILTIN_PRESETS, DEFAULT_GROUPS, GROUP_NAMES, SECTION_GROUPS, pickGroups } from "./groups";
export { importFiles, importFolder, photoFrom, samplePhotos } from "./importing";
export { newPhoto } from "./newPhoto";

export { SAVE_DELAY_MS, whenLoaded } from "./persistence";
export { writePendingSave } from "./persistence";
export const TOAST_MS = 4200;

function initialState(): StoreState {
  return {
    photos: [],
    presets: [],
    module: "library",
    activeId: null,
    selected: [],
    filter: emptyFilter(),
    sort: "name",
    sortDesc: false,
    thumbSize: 190,
    clipboard: null,
    toast: null,
    notice: null,
    loaded: false,
    historyVersion: 0,
  };
}

let state: StoreState = initialState();
const listeners = new Set<() => void>();
let toastTimer: ReturnType<typeof setTimeout> | null = null;

export function getState(): StoreState {
  return state;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useStore<T>(selector: (s: StoreState) => T): T {
  return useSyncExternalStore(subscribe, () => selector(state), () => selector(state));
}

function setState(patch: Partial<StoreState>, persist = false): void {
  // While the catalog loads nothing may change it: the load replaces the
  // photos, and a save would write less than the file on disk holds.
  if (persist && catalogLoading()) return;
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
  if (persist) scheduleSave(savedDocument, (err) => toast("Could not save the catalog: " + errorText(err)));
}

/** What a save sends: the catalog document as the state holds it when the save runs. */
function savedDocument(): Promise<Blob | null> {
  return catalogBody(state.photos, state.presets);
}

/** The catalog document as saved: exactly version, photos and presets, no whitespace. */
export function catalogText(s: StoreState = state): string {
  return documentText(s);
}

// ---------------------------------------------------------------- loading

export function loadState(): Promise<void> {
  return loadCatalogDocument({
    read: (photos, presets) => {
      const first = photos.length > 0 ? photos[0].id : null;
      setState({ photos, presets, activeId: first, selected: first === null ? [] : [first] });
      performance.mark("qm catalog in state");
    },
    notice: (text) => setState({ notice: text }),
    done: () => setState({ loaded: true }),
  });
}

/** Takes away the lasting message about how the catalog was opened. */
export function dismissNotice(): void {
  setState({ notice: null });
}

// ---------------------------------------------------------------- messages

export function toast(text: string): void {
  if (toastTimer !== null) clearTimeout(toastTimer);
  setState({ toast: text });
  toastTimer = setTimeout(() => {
    toastTimer = null;
    setState({ toast: null });
  }, TOAST_MS);
}

// ---------------------------------------------------------------- photos

export function photoById(id: string | null | undefined): Photo | undefined {
  if (!id) return undefined;
  return state.photos.find((p) => p.id === id);
}

export function targets(): string[] {
  if (state.selected.length > 0) return state.selected;
  if (state.activeId !== null) return [state.activeId];
  return [];
}

function updatePhotos(ids: readonly string[], change: (p: Photo) => Photo): void {
  const set = new Set(ids);
  setState({ photos: state.photos.map((p) => (set.has(p.id) ? change(p) : p)) }, true);
}

export function addPhotos(photos: Photo[]): number {
  if (catalogLoading()) return 0;
  const known = new Set(state.photos.filter((p) => p.copyOf === undefined).map((p) => p.path));
  const fresh = photos.filter((p) => !known.has(p.path));
  if (fresh.length === 0) return 0;
  const patch: Partial<StoreState> = { photos: [...state.photos, ...fresh] };
  if (state.activeId === null) patch.activeId = fresh[0].id;
  if (state.selected.length === 0) patch.selected = [fresh[0].id];
  setState(patch, true);
  return fresh.length;
}

export function removeFromCatalog(ids: readonly string[]): void {
  const gone = new Set(ids);
  const remaining = state.photos.filter((p) => !gone.has(p.id));
  const used = new Set(remaining.map((p) => p.path));
  const orphaned: string[] = [];
  for (const p of state.photos) {
    if (gone.has(p.id) && !used.has(p.path) && !orphaned.includes(p.path)) orphaned.push(p.path);
  }
  forgetCopies(orphaned);
  for (const id of gone) forgetHistory(id);
  let activeId = state.activeId;
  if (activeId !== null && gone.has(activeId)) activeId = remaining.length > 0 ? remaining[0].id : null;
  if (remaining.length === 0) activeId = null;
  setState(
    {
      photos: remaining,
      activeId,
      selected: activeId === null ? [] : [activeId],
      module: remaining.length === 0 ? "library" : state.module,
    },
    true,
  );
}

export function setRating(ids: readonly string[], rating: number): void {
  updatePhotos(ids, (p) => ({ ...p, rating }));
}

export function setFlag(ids: readonly string[], flag: number): void {
  updatePhotos(ids, (p) => ({ ...p, flag }));
}

export function setLabel(ids: readonly string[], label: string): void {
  updatePhotos(ids, (p) => ({ ...p, label: p.label === label ? "" : label }));
}

export function setKeywords(ids: readonly string[], keywords: readonly string[]): void {
  updatePhotos(ids, (p) => ({ ...p, keywords: [...keywords] }));
}

export function addKeyword(ids: readonly string[], word: string): void {
  const w = word.trim();
  if (w === "") return;
  updatePhotos(ids, (p) => (p.keywords.includes(w) ? { ...p } : { ...p, keywords: [...p.keywords, w] }));
}

export function setOpened(id: string, info: OpenedInfo): void {
  const p = photoById(id);
  if (!p) return;
  const same =
    p.rawMode === info.rawMode &&
    p.width === info.width &&
    p.height === info.height &&
    Boolean(p.hasLens) === Boolean(info.hasLens) &&
    JSON.stringify(p.frame) === JSON.stringify(info.frame);
  if (same) return;
  updatePhotos([id], (old) => {
    const next: Photo = { ...old };
    for (const key of ["rawMode", "width", "height", "hasLens", "frame"] as const) {
      if (info[key] === undefined) delete next[key];
      else (next as unknown as Record<string, unknown>)[key] = info[key];
    }
    return next;
  });
}

// ---------------------------------------------------------------- selection

export function selectOnly(id: string): void {
  setState({ activeId: id, selected: [id] });
}

export function toggleSelect(id: string): void {
  if (state.selected.includes(id)) {
    const selected = state.selected.filter((s) => s !== id);
    const activeId = state.activeId === id ? (selected[0] ?? null) : state.activeId;
    setState({ selected, activeId });
  } else {
    setState({ selected: [...state.selected, id], activeId: id });
  }
}

export function selectRange(id: string): void {
  const ids = visiblePhotos(state).map((p) => p.id);
  const from = ids.indexOf(state.activeId ?? id);
  const to = ids.indexOf(id);
  if (from < 0 || to < 0) {
    selectOnly(id);
    return;
  }
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  const selected = [...state.selected];
  for (const x of ids.slice(lo, hi + 1)) if (!selected.includes(x)) selected.push(x);
  setState({ selected, activeId: id });
}

export function selectAll(): void {
  const ids = visiblePhotos(state).map((p) => p.id);
  setState({ selected: ids, activeId: state.activeId ?? ids[0] ?? null });
}

export function step(delta: number): void {
  const ids = visiblePhotos(state).map((p) => p.id);
  if (ids.length === 0) return;
  const at = Math.max(0, ids.indexOf(state.activeId ?? ""));
  const next = Math.min(ids.length - 1, Math.max(0, at + delta));
  selectOnly(ids[next]);
}

export function setModule(module: Module): void {
  setState({ module });
}

export function setFilter(patch: Partial<Filter>): void {
  setState({ filter: { ...state.filter, ...patch } });
}

export function setSort(sort: SortKey, desc: boolean = state.sortDesc): void {
  setState({ sort, sortDesc: desc });
}

export function setThumbSize(size: number): void {
  setState({ thumbSize: size });
}

// ---------------------------------------------------------------- history

export function historyOf(id: string): History {
  return historyFor(id, () => photoById(id)?.edits ?? defaultSettings());
}

function recordHistory(id: string, label: string, settings: DevelopSettings): void {
  recordStep(historyOf(id), label, settings, Date.now());
}

/** Swaps a photo's edits without notifying; the caller's setState does. */
function replaceEdits(photos: Photo[], id: string, settings: DevelopSettings): Photo[] {
  return photos.map((p) => (p.id === id ? { ...p, edits: settings } : p));
}

function bumpHistory(photos: Photo[] = state.photos): void {
  setState({ photos, historyVersion: state.historyVersion + 1 }, true);
}

export function edit(id: string, patch: SettingsPatch | Partial<DevelopSettings>, label: string): void {
  const p = photoById(id);
  if (!p) return;
  const next = mergeSettings(p.edits, patch as SettingsPatch);
  recordHistory(id, label, next);
  bumpHistory(replaceEdits(state.photos, id, next));
}

export function jumpHistory(id: string, index: number): void {
  const settings = moveTo(historyOf(id), index);
  if (settings !== null) bumpHistory(replaceEdits(state.photos, id, settings));
}

export function undo(id: string): void {
  jumpHistory(id, historyOf(id).index - 1);
}

export function redo(id: string): void {
  jumpHistory(id, historyOf(id).index + 1);
}

export function resetEdits(ids: readonly string[], full = true): void {
  let photos = state.photos;
  for (const id of ids) {
    const p = photos.find((x) => x.id === id);
    if (!p) continue;
    const next = defaultSettings();
    if (!full) {
      next.crop = clone(p.edits.crop);
      next.angle = p.edits.angle;
      next.rot = p.edits.rot;
      next.flipH = p.edits.flipH;
      next.flipV = p.edits.flipV;
    }
    recordHistory(id, "Reset", next);
    photos = replaceEdits(photos, id, next);
  }
  bumpHistory(photos);
}

// ---------------------------------------------------------------- snapshots and copies

export function addSnapshot(id: string, name: string): void {
  updatePhotos([id], (p) => {
    const trimmed = name.trim();
    const snap = { name: trimmed !== "" ? trimmed : "Snapshot " + (p.snapshots.length + 1), settings: clone(p.edits) };
    return { ...p, snapshots: [...p.snapshots, snap] };
  });
}

export function applySnapshot(id: string, index: number): void {
  const p = photoById(id);
  const snap = p?.snapshots[index];
  if (!p || !snap) return;
  recordHistory(id, "Snapshot: " + snap.name, snap.settings);
  bumpHistory(replaceEdits(state.photos, id, clone(snap.settings)));
}

export function deleteSnapshot(id: string, index: number): void {
  updatePhotos([id], (p) => ({ ...p, snapshots: p.snapshots.filter((_, i) => i !== index) }));
}

export function virtualCopy(id: string): void {
  const at = state.photos.findIndex((p) => p.id === id);
  if (at < 0) return;
  const photo = state.photos[at];
  const master = photo.copyOf ?? photo.id;
  const n = state.photos.filter((p) => p.copyOf === master).length + 1;
  const copy: Photo = { ...clone(photo), id: newId(), copyOf: master, copyName: "Copy " + n, snapshots: [] };
  const photos = [...state.photos.slice(0, at + 1), copy, ...state.photos.slice(at + 1)];
  setState({ photos, activeId: copy.id, selected: [copy.id] }, true);
  toast("Virtual copy made: " + photo.name + " · " + copy.copyName);
}

// ---------------------------------------------------------------- clipboard and presets

export function copySettings(): void {
  const p = photoById(state.activeId);
  if (!p) return;
  setState({ clipboard: { settings: clone(p.edits), from: p.name } });
  toast("Copied the settings of " + p.name);
}

export function applyToMany(ids: readonly string[], settings: DevelopSettings, groups: readonly string[], label: string): number {
  const patch = pickGroups(settings, groups);
  let photos = state.photos;
  let count = 0;
  for (const id of ids) {
    const p = photos.find((x) => x.id === id);
    if (!p) continue;
    const next = mergeSettings(p.edits, patch as SettingsPatch);
    if (JSON.stringify(next) === JSON.stringify(p.edits)) continue;
    recordHistory(id, label, next);
    photos = replaceEdits(photos, id, next);
    count += 1;
  }
  bumpHistory(photos);
  return count;
}

export function applyPreset(ids: readonly string[], preset: Preset): void {
  let photos = state.photos;
  for (const id of ids) {
    const p = photos.find((x) => x.id === id);
    if (!p) continue;
    const next = mergeSettings(p.edits, preset.patch as SettingsPatch);
    recordHistory(id, "Preset: " + preset.name, next);
    photos = replaceEdits(photos, id, next);
  }
  bumpHistory(photos);
}

export function savePreset(name: string, groups: readonly string[]): void {
  const p = photoById(state.activeId);
  const trimmed = name.trim();
  if (!p || trimmed === "") return;
  const preset: Preset = { id: newId(), name: trimmed, group: "My presets", patch: pickGroups(p.edits, groups) };
  setState({ presets: [...state.presets, preset] }, true);
  toast("Preset saved: " + trimmed);
}

export function deletePreset(id: string): void {
  setState({ presets: state.presets.filter((p) => p.id !== id) }, true);
}

/** Back to a fresh store; for tests. */
export function resetStoreForTests(): void {
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  resetPersistenceForTests();
  clearHistories();
  state = initialState();
}
