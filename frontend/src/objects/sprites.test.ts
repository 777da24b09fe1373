import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Rect } from "../develop/rect";
import { defaultSettings, newObject } from "../develop/settings";
import type { DevelopSettings } from "../develop/settings";
import { matteKey, setMatte } from "../masks/rasters";
import type { PromptSet } from "../develop";
import { EMPTY_SPRITE, peekScene, peekSprite, setScene, setSprite, spriteKey } from "./cache";
import type { AddedObject } from "../develop";

// The subject engine is replaced by a queue that runs jobs in order on a fake
// renderer, and a matte cache that writes the matte each test asks for.
const engine = vi.hoisted(() => ({
  jobs: [] as { path: string; maxEdge: number | undefined }[],
  renders: [] as { w: number; h: number; crop?: Rect }[],
  ensured: [] as string[],
  matte: (_path: string, _q: PromptSet): Uint8Array | Error => new Uint8Array(0),
  grey: 188,
  failScene: false,
}));

vi.mock("../subject", () => {
  let chain: Promise<unknown> = Promise.resolve();
  const renderer = {
    picW: 4000,
    picH: 3000,
    renderPixels(_s: unknown, w: number, h: number, crop?: Rect) {
      engine.renders.push({ w, h, crop });
      if (engine.failScene && w === 64) throw new Error("lost the device");
      const px = new Uint8Array(w * h * 4).fill(engine.grey);
      return px;
    },
  };
  return {
    SUBJECT_UNAVAILABLE: "unavailable",
    withEngine(path: string, maxEdge: number | undefined, job: (r: unknown) => unknown) {
      engine.jobs.push({ path, maxEdge });
      const run = chain.then(() => job(renderer));
      chain = run.catch(() => undefined);
      return run;
    },
    async ensureOne(path: string, q: PromptSet) {
      engine.ensured.push(path);
      await Promise.resolve();
      const m = engine.matte(path, q);
      if (m instanceof Error) throw m;
      setMatte(matteKey(path, q), m, 100, 100);
    },
  };
});

const bitmaps = vi.hoisted(() => new Map<string, { w: number; h: number; rgba: Uint8ClampedArray }>());
vi.mock("../backend/source", async (importOriginal) => ({
  makeCanvas: (await importOriginal<typeof import("../backend/source")>()).makeCanvas,
  isRawPath: (p: string) => p.toLowerCase().endsWith(".nef"),
  async loadBitmap(path: string) {
    const b = bitmaps.get(path);
    if (!b) throw new Error("This picture is no longer available.");
    return { width: b.w, height: b.h, close() {}, rgba: b.rgba };
  },
}));
class FakeCanvas {
  constructor(public width: number, public height: number) {}
  getContext() {
    let src: Uint8ClampedArray = new Uint8ClampedArray(0);
    return {
      drawImage: (b: { rgba: Uint8ClampedArray }) => (src = b.rgba),
      getImageData: () => ({ data: src }),
    };
  }
}
vi.stubGlobal("OffscreenCanvas", FakeCanvas);

const { activeObjects, cropOwnAlpha, cutSize, ensureObjects, mayHaveAlpha, objectsReady, ownRasterSize } = await import(".");

/** A 100 × 100 matte holding 255 over the given columns and rows. */
function block(c0: number, c1: number, r0: number, r1: number): Uint8Array {
  const m = new Uint8Array(100 * 100);
  for (let r = r0; r < r1; r++) m.fill(255, r * 100 + c0, r * 100 + c1);
  return m;
}

const obj = (src: string, name = "Bird", q?: PromptSet): AddedObject => ({ ...newObject(src, name, 0.5, 0.5), ...(q ? { q } : {}) });
const withObjects = (...objects: AddedObject[]): DevelopSettings => ({ ...defaultSettings(), objects });

beforeEach(() => {
  engine.jobs.length = 0;
  engine.renders.length = 0;
  engine.ensured.length = 0;
  engine.matte = () => block(10, 20, 30, 50);
  engine.failScene = false;
  bitmaps.clear();
});

describe("cut sprites", () => {
  it("develops the matte's box of the source at default settings and stores the scene light", async () => {
    const o = obj("/src/bird.jpg");
    const s = withObjects(o);
    expect(objectsReady("/edit/a.jpg", s)).toBe(false);
    await ensureObjects("/edit/a.jpg", s);

    const sprite = peekSprite(spriteKey(o))!;
    // Found area 10 % × 20 %, grown by 0.8 % on every side.
    const box = engine.renders[engine.renders.length - 1].crop!;
    [box.x, box.y, box.w, box.h].forEach((v, i) => expect(v).toBeCloseTo([0.092, 0.292, 0.116, 0.216][i], 9));
    expect([sprite.w, sprite.h]).toEqual([464, 648]);
    expect(sprite.own).toBe(false);
    expect(sprite.empty).toBe(false);
    // Grey 188 is 0.5 in linear light: the source's scene light, kept for the source too.
    sprite.mean.forEach((v) => expect(v).toBeCloseTo(0.5029, 3));
    expect(peekScene("/src/bird.jpg")).toEqual(sprite.mean);
    // The matte ends at 50 % of the picture: row 0.5 within the box.
    expect(sprite.foot).toBeCloseTo(Math.ceil(((0.5 - 0.292) / 0.216) * 648) / 648, 2);
    expect(sprite.data[3]).toBe(0);
    expect(sprite.data[(300 * 464 + 232) * 4 + 3]).toBe(255);

    const sourceJob = engine.jobs.find((j) => j.path === "/src/bird.jpg")!;
    expect(sourceJob.maxEdge).toBeUndefined();
    expect(engine.jobs.find((j) => j.path === "/edit/a.jpg")!.maxEdge).toBe(512);
    expect(engine.renders.filter((r) => r.w === 64 && r.h === 64 && !r.crop)).toHaveLength(2);
    expect(objectsReady("/edit/a.jpg", s)).toBe(true);
  });

  it("sizes a cut between 8 pixels and the sprite edge", () => {
    expect(cutSize({ x: 0, y: 0, w: 3 / 400, h: 5 / 300 }, 400, 300)).toEqual({ w: 8, h: 8 });
    expect(cutSize({ x: 0, y: 0, w: 1, h: 0.5 }, 8000, 4000)).toEqual({ w: 2048, h: 512 });
    expect(cutSize({ x: 0, y: 0, w: 0.5, h: 0.5 }, 1000, 600)).toEqual({ w: 500, h: 300 });
  });

  it("caches the empty sprite when nothing passes the matte threshold", async () => {
    engine.matte = () => new Uint8Array(100 * 100).fill(96);
    const o = obj("/src/nothing.jpg", "Nothing", { auto: false, points: [] });
    await ensureObjects("/edit/b.jpg", withObjects(o));
    expect(peekSprite(spriteKey(o))).toMatchObject({ empty: true, w: 1, h: 1 });
    expect(engine.jobs.map((j) => j.path)).toEqual(["/edit/b.jpg"]);
    expect(objectsReady("/edit/b.jpg", withObjects(o))).toBe(true);
  });

  it("names the object that failed, caches nothing and tries again next time", async () => {
    const ok = obj("/src/ok.jpg", "Fine");
    const bad = obj("/src/broken.jpg", "Gull");
    const fails: unknown[] = [];
    engine.matte = (p) => (p === "/src/broken.jpg" ? new Error("The subject model is missing.") : block(0, 100, 0, 100));
    await expect(ensureObjects("/edit/c.jpg", withObjects(ok, bad))).rejects.toThrow(
      // The models failed, not the photo: the message is theirs.
      '"Gull" could not be added: The subject model is missing.',
    );
    // The other build carries on and fills its cache entry.
    await vi.waitFor(() => expect(peekSprite(spriteKey(ok))).toBeDefined());
    expect(peekSprite(spriteKey(bad))).toBeUndefined();
    engine.matte = () => block(0, 100, 0, 100);
    await ensureObjects("/edit/c.jpg", withObjects(ok, bad)).catch((e) => fails.push(e));
    expect(fails).toEqual([]);
    expect(peekSprite(spriteKey(bad))).toBeDefined();
  });

  it("shares one build per key and one scene run per photo", async () => {
    const a = obj("/src/shared.jpg", "A");
    const b = obj("/src/shared.jpg", "B");
    const s = withObjects(a, b);
    await Promise.all([ensureObjects("/edit/d.jpg", s), ensureObjects("/edit/d.jpg", s), ensureObjects("/edit/e.jpg", withObjects(b))]);
    expect(engine.ensured).toEqual(["/src/shared.jpg"]);
    expect(engine.jobs.map((j) => j.path).sort()).toEqual(["/edit/d.jpg", "/edit/e.jpg", "/src/shared.jpg"]);
  });

  it("swallows a scene light failure, which leaves the photo not ready", async () => {
    engine.failScene = true;
    engine.matte = () => new Uint8Array(100 * 100);
    const s = withObjects(obj("/src/any.jpg"));
    await expect(ensureObjects("/edit/f.jpg", s)).resolves.toBeUndefined();
    expect(peekScene("/edit/f.jpg")).toBeUndefined();
    expect(objectsReady("/edit/f.jpg", s)).toBe(false);
  });

  it("builds only the first six objects that are on", async () => {
    const objs = Array.from({ length: 8 }, (_, i) => ({ ...obj(`/src/o${i}.jpg`, `Obj ${i}`), on: i !== 1 }));
    const s = withObjects(...objs);
    expect(activeObjects(s).map((o) => o.name)).toEqual(["Obj 0", "Obj 2", "Obj 3", "Obj 4", "Obj 5", "Obj 6"]);
    await ensureObjects("/edit/g.jpg", s);
    expect(engine.ensured.sort()).toEqual(["/src/o0.jpg", "/src/o2.jpg", "/src/o3.jpg", "/src/o4.jpg", "/src/o5.jpg", "/src/o6.jpg"]);
    expect(objectsReady("/edit/nothing-on.jpg", withObjects({ ...objs[0], on: false }))).toBe(true);
  });

  it("counts a sprite already cached without building it", async () => {
    const o = obj("/src/cached.jpg");
    setSprite(spriteKey(o), { ...EMPTY_SPRITE, empty: false });
    setScene("/edit/h.jpg", [0.2, 0.2, 0.2]);
    expect(objectsReady("/edit/h.jpg", withObjects(o))).toBe(true);
    await ensureObjects("/edit/h.jpg", withObjects(o));
    expect(engine.jobs).toEqual([]);
  });
});

/** An RGBA raster, opaque red inside the given rectangle, transparent elsewhere. */
function picture(W: number, H: number, c0: number, c1: number, r0: number, r1: number, alpha = 255): Uint8ClampedArray {
  const px = new Uint8ClampedArray(W * H * 4);
  for (let r = r0; r < r1; r++) for (let c = c0; c < c1; c++) px.set([255, 0, 0, alpha], (r * W + c) * 4);
  return px;
}

describe("own-alpha sprites", () => {
  it("uses a see-through PNG as it is, cropped with a clear border, and runs no model", async () => {
    const path = "/src/cutout.PNG";
    bitmaps.set(path, { w: 20, h: 10, rgba: picture(20, 10, 4, 9, 2, 6) });
    const o = obj(path);
    await ensureObjects("/edit/i.jpg", withObjects(o));
    const sprite = peekSprite(spriteKey(o))!;
    expect([sprite.w, sprite.h, sprite.own]).toEqual([9, 8, true]);
    expect(sprite.foot).toBeCloseTo(6 / 8, 9);
    expect(sprite.mean).toEqual([1, 0, 0]);
    expect(Array.from(sprite.data.subarray((2 * 9 + 2) * 4, (2 * 9 + 3) * 4))).toEqual([255, 0, 0, 255]);
    expect(sprite.data[(1 * 9 + 2) * 4 + 3]).toBe(0);
    expect(engine.ensured).toEqual([]);
  });

  it("cuts a PNG with too little transparency by its matte, and never reads a JPEG, BMP or RAW file", async () => {
    const path = "/src/almost-opaque.png";
    bitmaps.set(path, { w: 10, h: 10, rgba: picture(10, 10, 0, 10, 0, 10) });
    await ensureObjects("/edit/j.jpg", withObjects(obj(path)));
    expect(engine.ensured).toEqual([path]);
    expect(["/a/b.JPEG", "/a/b.jpg", "/a/b.bmp", "/a/b.nef"].map(mayHaveAlpha)).toEqual([false, false, false, false]);
    expect(["/a/b.png", "/a/b.webp", "/a/b.tif", "/a.d/noext"].map(mayHaveAlpha)).toEqual([true, true, true, true]);
  });

  it("decides by the 2 % and alpha 24 thresholds", () => {
    // 2 of 100 pixels see-through: just enough.
    const px = picture(10, 10, 0, 10, 0, 10);
    px[3] = 127;
    px[7] = 0;
    expect(cropOwnAlpha(px, 10, 10)).toBeDefined();
    px[7] = 128;
    expect(cropOwnAlpha(px, 10, 10)).toBeUndefined();
    // Nothing visible above 24.
    expect(cropOwnAlpha(picture(10, 10, 0, 10, 0, 10, 24), 10, 10)).toBeUndefined();
    // Faint pixels widen the crop; the foot counts only alpha above 127.
    const faint = picture(10, 10, 2, 5, 1, 4);
    faint.set([0, 0, 255, 60], (8 * 10 + 2) * 4);
    const s = cropOwnAlpha(faint, 10, 10)!;
    expect([s.w, s.h]).toEqual([7, 12]);
    expect(s.foot).toBeCloseTo(5 / 12, 9);
    expect(ownRasterSize(4096, 1000)).toEqual({ w: 2048, h: 500 });
    expect(ownRasterSize(5000, 1)).toEqual({ w: 2048, h: 1 });
  });
});
