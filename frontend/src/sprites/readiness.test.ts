import { describe, expect, it } from "vitest";
import { defaultSettings, newObject } from "../develop/settings";
import { matteKey, setMatte } from "../masks/rasters";
import { setScene, setSprite, spriteKey } from "../objects/cache";
import { ensureMattes, mattesReady } from "../subject";
import { activeObjects, ensureObjects, objectsReady } from ".";

const sprite = { data: new Uint8Array(4), w: 1, h: 1, mean: [0.2, 0.2, 0.2] as [number, number, number], foot: 1, own: false, empty: false, stamp: 0 };

describe("readiness before drawing", () => {
  it("needs no matte without subject parts or backdrop, and finds stored ones", async () => {
    const s = defaultSettings();
    await expect(ensureMattes("/p.jpg", s)).resolves.toBeUndefined();
    s.backdrop.on = true;
    expect(mattesReady("/p.jpg", s)).toBe(false);
    await expect(ensureMattes("/p.jpg", s)).rejects.toThrow("Finding the subject is not available yet on this system.");
    setMatte(matteKey("/p.jpg", s.backdrop), new Uint8Array(4), 2, 2);
    await expect(ensureMattes("/p.jpg", s)).resolves.toBeUndefined();
  });

  it("draws the first six objects that are on and names a missing one", async () => {
    const s = defaultSettings();
    expect(objectsReady("/p.jpg", s)).toBe(true);
    const objs = Array.from({ length: 8 }, (_, i) => ({ ...newObject(`/o${i}.png`, `Obj ${i}`, 0.5, 0.5), on: i !== 1 }));
    s.objects = objs;
    expect(activeObjects(s).map((o) => o.name)).toEqual(["Obj 0", "Obj 2", "Obj 3", "Obj 4", "Obj 5", "Obj 6"]);
    await expect(ensureObjects("/p.jpg", s)).rejects.toThrow(
      '"Obj 0" could not be added: the photo it comes from could not be opened (cutting out objects is not available yet).',
    );
    for (const o of activeObjects(s)) setSprite(spriteKey(o), sprite);
    await expect(ensureObjects("/p.jpg", s)).resolves.toBeUndefined();
    expect(objectsReady("/p.jpg", s)).toBe(false);
    setScene("/p.jpg", [0.2, 0.2, 0.2]);
    expect(objectsReady("/p.jpg", s)).toBe(true);
  });
});
