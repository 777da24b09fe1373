// Readiness of added objects before drawing. Cutting a new sprite needs the
// subject models; until they run here, objects whose sprite is not cached are
// reported with the object's name instead of being waited for.

import type { DevelopSettings } from "../develop/settings";
import { peekScene, peekSprite, spriteKey } from "../objects/cache";
import type { AddedObject } from "../objects/types";

export const SPRITE_EDGE = 2048;

/** The objects that are drawn: the first six that are on. */
export function activeObjects(settings: DevelopSettings): AddedObject[] {
  return (settings.objects ?? []).filter((o) => o.on === true).slice(0, 6);
}

export function objectsReady(path: string, settings: DevelopSettings): boolean {
  const active = activeObjects(settings);
  if (active.length === 0) return true;
  return peekScene(path) !== undefined && active.every((o) => peekSprite(spriteKey(o)) !== undefined);
}

/** Resolves when the sprites of every drawn object are cached. */
export function ensureObjects(_path: string, settings: DevelopSettings): Promise<void> {
  const missing = activeObjects(settings).find((o) => peekSprite(spriteKey(o)) === undefined);
  if (!missing) return Promise.resolve();
  return Promise.reject(
    new Error(`"${missing.name}" could not be added: the photo it comes from could not be opened (cutting out objects is not available yet).`),
  );
}
