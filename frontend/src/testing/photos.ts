// Catalog photos for tests: a plain unedited photo by id, with what a test
// needs changed laid over it.

import { defaultSettings } from "../develop";
import type { DevelopSettings } from "../develop";
import type { Photo } from "../store";

/** An unedited, unrated photo "/p/ID.jpg"; extra replaces fields, edits replaces settings over the defaults. */
export function testPhoto(id = "p1", extra: Partial<Photo> = {}, edits: Partial<DevelopSettings> = {}): Photo {
  return {
    path: `/p/${id}.jpg`,
    name: `${id}.jpg`,
    id,
    rating: 0,
    flag: 0,
    label: "",
    keywords: [],
    edits: { ...defaultSettings(), ...edits },
    snapshots: [],
    ...extra,
  };
}
