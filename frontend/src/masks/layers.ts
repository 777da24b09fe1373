// The coverage rasters a frame draws, painted or resampled from the caches
// here, in the layer order the renderer reads them in.

import { rasterLayers, type DevelopSettings, type KeyedRaster, type LoadedPicture } from "../develop";
import { brushRaster, matteKey, subjectRaster } from "./rasters";

export function frameRasters(settings: DevelopSettings, picture: LoadedPicture): KeyedRaster[] {
  const { path, frame, srcW, srcH } = picture;
  return rasterLayers(settings).map((need) => {
    if (need.kind === "brush") return { key: need.id, raster: brushRaster(need.id, need.strokes, frame, srcW, srcH) };
    const key = matteKey(path, need.prompts);
    return { key, raster: subjectRaster(key, frame, srcW, srcH) };
  });
}
