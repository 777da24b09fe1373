// Catalog photos for tests: a plain unedited photo by id, with what a test
// needs changed laid over it.

import type { DevelopSettings } from "../develop";
import { newPhoto } from "../store";
import type { Photo } from "../store";

/** An unedited, unrated photo "/p/ID.jpg"; extra replaces fields, edits replaces settings over the defaults. */
export function testPhoto(id = "p1", extra: Partial<Photo> = {}, edits: Partial<DevelopSettings> = {}): Photo {
  const photo = newPhoto({ path: `/p/${id}.jpg`, name: `${id}.jpg` }, id);
  return { ...photo, edits: { ...photo.edits, ...edits }, ...extra };
}
