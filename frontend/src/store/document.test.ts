import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import { readCatalog } from "./document";
import type { Photo } from "./types";

function photo(): Record<string, unknown> {
  return {
    path: "/shoot/a.jpg",
    name: "a.jpg",
    folder: "/shoot",
    camera: "Maker X1",
    width: 6000,
    id: "a",
    rating: 4,
    flag: 1,
    label: "green",
    keywords: ["harbour"],
    edits: { ...defaultSettings(), exposure: 1.5 },
    snapshots: [{ name: "Warm", settings: { ...defaultSettings(), temp: 20 } }],
    copyName: "Copy 1",
    frame: { x: 0.01, y: 0, w: 0.98, h: 1 },
  };
}

const read = (photos: unknown[], presets: unknown[] = []) => {
  const r = readCatalog(JSON.stringify({ version: 1, photos, presets }).replaceAll(JSON.stringify(deep), DEEP));
  if (!r.ok) throw new Error(r.reason);
  return r;
};

// Lists nested this deep parse, but writing them as JSON text again overflows the stack.
const DEEP = "[".repeat(20000) + "]".repeat(20000);
/** Stands for DEEP until the stored catalog has been written as text. */
const deep = "(deep)";

// One damaged photo field per row: the value it must come back with (undefined: left out).
const FIELDS: [string, unknown, unknown][] = [
  ["rating", null, 0],
  ["rating", -3, 0],
  ["rating", 6, 0],
  ["rating", 2.5, 0],
  ["flag", "pick", 0],
  ["flag", 2, 0],
  ["label", 3, ""],
  ["label", "orange", ""],
  ["name", null, "a.jpg"],
  ["camera", 12, undefined],
  ["width", "wide", undefined],
  ["frame", { x: null, y: 0, w: 1, h: 1 }, undefined],
  ["frame", { x: 0, y: 0, w: 0, h: 1 }, undefined],
  ["rawMode", "raw", undefined],
  ["keywords", ["sea", null, 4], ["sea"]],
  ["keywords", ["sea", deep], ["sea"]],
  ["notes", deep, undefined],
];

describe("readCatalog", () => {
  it.each(FIELDS)("a damaged %s costs only that field", (key, bad, want) => {
    const stored = { ...photo(), [key]: bad };
    const [p] = read([stored]).photos;
    const expected: Record<string, unknown> = { ...photo(), [key]: want };
    if (want === undefined) delete expected[key];
    expect(p).toEqual(expected);
  });

  it("repairs edits, snapshots and ids without losing the photo", () => {
    const damaged = { ...photo(), edits: { ...defaultSettings(), exposure: 1.5, hsl: null }, snapshots: [null, { settings: 7 }] };
    const second = { ...photo(), path: "/shoot/b.jpg" };
    const third = { ...photo(), id: null, path: "/shoot/c.jpg" };
    const photos: Photo[] = read([damaged, null, second, third]).photos;
    expect(photos).toHaveLength(3);
    expect(photos[0].edits).toEqual({ ...defaultSettings(), exposure: 1.5 });
    expect(photos[0].snapshots).toEqual([{ name: "Snapshot 1", settings: defaultSettings() }]);
    const ids = photos.map((p) => p.id);
    expect(ids[0]).toBe("a");
    expect(new Set(ids).size).toBe(3);
  });

  it("drops deep nesting in snapshots and presets, so the catalog can be written again", () => {
    const stored = { ...photo(), snapshots: [{ name: "Warm", settings: {}, junk: deep }] };
    const r = read([stored], [{ id: "p", name: "Mine", group: "My presets", patch: { temp: 10, mine: deep }, junk: deep }]);
    expect(r.photos[0].snapshots).toEqual([{ name: "Warm", settings: defaultSettings() }]);
    expect(r.presets).toEqual([{ id: "p", name: "Mine", group: "My presets", patch: { temp: 10 } }]);
    expect(() => JSON.stringify(r)).not.toThrow();
  });

  it("keeps a crop within the photo's picture, or the sensor around its known camera frame", () => {
    const crop = { x: -0.02, y: 0, w: 1.5, h: 1 };
    const [framed, plain] = read([
      { ...photo(), edits: { crop }, snapshots: [{ name: "Wide", settings: { crop } }] },
      { ...photo(), id: "b", frame: undefined, edits: { crop } },
    ]).photos;
    // The frame {x 0.01, w 0.98} leaves the sensor from x -0.0102 to 1.0102.
    expect(framed.edits.crop.x).toBeCloseTo(-0.0102, 4);
    expect(framed.edits.crop.x + framed.edits.crop.w).toBeCloseTo(1.0102, 4);
    expect(framed.snapshots[0].settings.crop).toEqual(framed.edits.crop);
    expect(plain.edits.crop).toEqual({ x: 0, y: 0, w: 1, h: 1 });
  });

  it("keeps presets, repairing their damaged values", () => {
    const { presets } = read([], [{ id: "p", name: null, group: "Mine", patch: { exposure: null, temp: 10 } }, 5]);
    expect(presets).toEqual([{ id: "p", name: "Preset", group: "Mine", patch: { temp: 10 } }]);
  });

  it.each([
    ["{", false],
    ["null", false],
    ['"text"', false],
    ['{"photos":null}', false],
    ['{"photos":[],"presets":{}}', false],
    ["{}", true],
    ['{"version":9,"photos":[]}', true],
  ])("%s is a catalog: %s", (text, ok) => {
    expect(readCatalog(text).ok).toBe(ok);
  });
});
