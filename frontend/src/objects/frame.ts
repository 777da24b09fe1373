// Everything a frame of a photo draws besides its settings, taken from the
// caches: coverage rasters, the sprites of its objects and its scene light.

import type { DevelopSettings, FrameInputs, LoadedPicture } from "../develop";
import { frameRasters } from "../masks";
import { peekScene, peekSprite, spriteKey } from "./cache";

export function frameInputs(settings: DevelopSettings, picture: LoadedPicture): FrameInputs {
  return {
    layers: frameRasters(settings, picture),
    sprites: (settings.objects ?? []).map((o) => {
      if (!o.on) return undefined;
      const key = spriteKey(o);
      const sprite = peekSprite(key);
      return sprite ? { key, sprite } : undefined;
    }),
    scene: peekScene(picture.path),
  };
}
