import type { Rect, DevelopSettings } from "../develop";

/** One file found by the backend's folder scan. Fields the scan sent as null are absent. */
export interface ScanEntry {
  path: string;
  name: string;
  folder?: string;
  size?: number;
  modified?: number;
  camera?: string;
  lens?: string;
  iso?: number;
  shutter?: string;
  aperture?: number;
  focal?: number;
  taken?: string;
  width?: number;
  height?: number;
  raw?: boolean;
}

export interface Snapshot {
  name: string;
  settings: DevelopSettings;
}

export type RawMode = "sensor" | "sensor-generic" | "preview";

/** One catalog entry. */
export interface Photo extends ScanEntry {
  id: string;
  rating: number;
  /** 1 pick, 0 none, -1 rejected. */
  flag: number;
  /** "" or one of LABELS. */
  label: string;
  keywords: string[];
  edits: DevelopSettings;
  snapshots: Snapshot[];
  copyOf?: string;
  copyName?: string;
  rawMode?: RawMode;
  hasLens?: boolean;
  frame?: Rect;
}

export interface Preset {
  id: string;
  name: string;
  group: string;
  patch: Partial<DevelopSettings>;
  builtin?: boolean;
}

export interface Clipboard {
  settings: DevelopSettings;
  from: string;
}

export type FlagFilter = "all" | "picks" | "rejected" | "unflagged";
export type SortKey = "name" | "taken" | "rating" | "modified";
export type Module = "library" | "develop";

export interface Filter {
  minRating: number;
  flag: FlagFilter;
  label: string;
  text: string;
  folder: string | null;
  editedOnly: boolean;
}

export interface StoreState {
  photos: Photo[];
  presets: Preset[];
  module: Module;
  activeId: string | null;
  selected: string[];
  filter: Filter;
  sort: SortKey;
  sortDesc: boolean;
  thumbSize: number;
  clipboard: Clipboard | null;
  toast: string | null;
  /** A message about opening the catalog that stays until the person dismisses it. */
  notice: string | null;
  loaded: boolean;
  historyVersion: number;
}

export interface HistoryEntry {
  label: string;
  settings: DevelopSettings;
  at: number;
}

export interface History {
  stack: HistoryEntry[];
  index: number;
}

/** What opening a photo learnt about it. */
export interface OpenedInfo {
  rawMode?: RawMode;
  width?: number;
  height?: number;
  hasLens?: boolean;
  frame?: Rect;
}

export type ImportResult = { photos: Photo[]; rawSkipped: number };
