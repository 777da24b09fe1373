// Thumbnails of catalog photos for the grid and the details panel. Photos are
// shown from their base thumbnail; drawing a photo's edits into its thumbnail
// needs the renderer and is done there once it exists.

import { baseThumb } from "../backend/source";
import type { Photo } from "../store/types";

export function thumbFor(photo: Pick<Photo, "path" | "edits">): Promise<string> {
  return baseThumb(photo.path);
}
