// A photo as it enters the catalog: what the scan found, then the catalog's
// own fields at their starting values.

import { defaultSettings } from "../develop";
import type { Photo, ScanEntry } from "./types";

/** An unrated, unflagged, unedited photo `id` for the file `entry` describes. */
export function newPhoto(entry: ScanEntry, id: string): Photo {
  return {
    ...entry,
    id,
    rating: 0,
    flag: 0,
    label: "",
    keywords: [],
    edits: defaultSettings(),
    snapshots: [],
  };
}
