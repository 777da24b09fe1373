// Sprites of added objects and the scene light of photos: built on demand,
// shared by key while a build runs, and asked after by everything that draws.

import type { Rect, Renderer, DevelopSettings } from "../develop";
import { defaultSettings } from "../develop";
import { peekMatte } from "../masks";
import { EMPTY_SPRITE, cutPixels, matteBox, meanLight, peekScene, peekSprite, setScene, setSprite, spriteKey } from "./cache";
import type { AddedObject, Sprite, Vec3 } from "../develop";
import { errorText } from "../base";
import { ensureOne, withEngine } from "../subject";
import { SPRITE_EDGE, ownSprite } from "./own";

export { frameInputs } from "./frame";
export { SPRITE_EDGE, cropOwnAlpha, mayHaveAlpha, ownRasterSize, ownSprite } from "./own";

const DRAWN_OBJECTS = 6;
const SCENE_EDGE = 64;
const SCENE_LOAD_EDGE = 512;
const CUT_MIN = 8;

const spriteRuns = new Map<string, Promise<void>>();
const sceneRuns = new Map<string, Promise<void>>();

/** The objects that are drawn: the first six that are on. */
export function activeObjects(settings: DevelopSettings): AddedObject[] {
  return (settings.objects ?? []).filter((o) => o.on === true).slice(0, DRAWN_OBJECTS);
}

/** The pixel size of a cut sprite for a box of a picW × picH picture. */
export function cutSize(box: Rect, picW: number, picH: number): { w: number; h: number } {
  const bw = box.w * picW;
  const bh = box.h * picH;
  const k = Math.min(1, SPRITE_EDGE / Math.max(bw, bh, 0.0001));
  return { w: Math.max(CUT_MIN, Math.round(bw * k)), h: Math.max(CUT_MIN, Math.round(bh * k)) };
}

function sceneOf(r: Renderer, settings: DevelopSettings): Vec3 {
  return meanLight(r.renderPixels(settings, SCENE_EDGE, SCENE_EDGE));
}

/** The models could not find the object's subject: the photo it comes from is not to blame. */
class SubjectNotFound extends Error {}

/** The sprite of an object: its source's own transparency, or its subject cut out by the matte. */
export async function buildSprite(o: AddedObject): Promise<Sprite> {
  const own = await ownSprite(o.src);
  if (own) return own;
  await ensureOne(o.src, o.q).catch((err: unknown) => {
    throw new SubjectNotFound(errorText(err));
  });
  const matte = peekMatte(spriteKey(o));
  const box = matte ? matteBox(matte, 0.04) : undefined;
  if (!matte || !box) return EMPTY_SPRITE;
  return withEngine(o.src, undefined, (r) => {
    const { w, h } = cutSize(box, r.picW, r.picH);
    const settings = defaultSettings();
    const scene = sceneOf(r, settings);
    setScene(o.src, scene);
    const data = r.renderPixels(settings, w, h, box);
    const foot = cutPixels(data, w, h, matte, box);
    return { data, w, h, mean: scene, foot, own: false, empty: false, stamp: 0 };
  });
}

/** Resolves when the object's sprite is cached; one build per key at a time, none kept after a failure. */
export function ensureSprite(o: AddedObject): Promise<void> {
  const key = spriteKey(o);
  if (peekSprite(key)) return Promise.resolve();
  const running = spriteRuns.get(key);
  if (running) return running;
  const run = buildSprite(o)
    .then((sprite) => {
      setSprite(key, sprite);
    })
    .finally(() => spriteRuns.delete(key));
  spriteRuns.set(key, run);
  return run;
}

/** Resolves when the photo's scene light is cached. */
export function ensureScene(path: string): Promise<void> {
  if (peekScene(path)) return Promise.resolve();
  const running = sceneRuns.get(path);
  if (running) return running;
  const run = withEngine(path, SCENE_LOAD_EDGE, (r) => {
    setScene(path, sceneOf(r, defaultSettings()));
  }).finally(() => sceneRuns.delete(path));
  sceneRuns.set(path, run);
  return run;
}

export function objectsReady(path: string, settings: DevelopSettings): boolean {
  const active = activeObjects(settings);
  if (active.length === 0) return true;
  return peekScene(path) !== undefined && active.every((o) => peekSprite(spriteKey(o)) !== undefined);
}


/** Resolves when the scene light is tried and every drawn object's sprite is cached; rejects naming the first object that fails. */
export function ensureObjects(path: string, settings: DevelopSettings): Promise<void> {
  const active = activeObjects(settings);
  if (active.length === 0) return Promise.resolve();
  const scene = ensureScene(path).catch(() => undefined);
  const sprites = active.map((o) =>
    ensureSprite(o).catch((err: unknown) => {
      if (err instanceof SubjectNotFound) throw new Error(`"${o.name}" could not be added: ${err.message}`);
      throw new Error(`"${o.name}" could not be added: the photo it comes from could not be opened (${errorText(err)}).`);
    }),
  );
  return Promise.all([scene, ...sprites]).then(() => undefined);
}
