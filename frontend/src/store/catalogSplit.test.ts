import { describe, expect, it } from "vitest";
import { photoRunCutter, splitPhotos } from "./catalogSplit";

/** What the runs and the rest read as: the list and the document around it, or the first failure. */
function readBack(split: NonNullable<ReturnType<typeof splitPhotos>>): { photos: unknown[]; rest: unknown } | "fails" {
  try {
    return { photos: split.runs.flatMap((r) => JSON.parse("[" + r + "]") as unknown[]), rest: JSON.parse(split.head + "[]" + split.tail) };
  } catch {
    return "fails";
  }
}

/** Texts whose list of photos cannot be cut. */
const UNCUT: [string, string][] = [
  ["a list at the top", '[{"photos":[]}]'],
  ["photos that are a record", '{"photos":{"a":{}}}'],
  ["photos that are a text", '{"photos":"[1,2]"}'],
  ["photos that are null", '{"photos":null}'],
  ["no photos at all", '{"version":1,"presets":[]}'],
  ["a key written with an escape", '{"ph\\u006ftos":[1]}'],
  ["a string that never ends", '{"photos":[{"name":"a]}'],
  ["an empty entry", '{"photos":[,]}'],
  ["a comma after the last entry", '{"photos":[{"a":1},]}'],
  ["an unclosed list", '{"photos":[1,2]'],
];

const photo = (n: number) => ({ id: "p" + n, name: `a, "b" {c} [d] \\ ${n}.jpg`, keywords: ["x,y", "]"], edits: { masks: [{ parts: [1, [2, 3]] }] } });
const photos = (n: number) => Array.from({ length: n }, (_, i) => photo(i));

describe("cutting the list of photos into runs", () => {
  it.each([
    ["a catalog as saved", JSON.stringify({ version: 1, photos: photos(7), presets: [{ id: "u" }] }), 3],
    ["no photos", JSON.stringify({ version: 1, photos: [], presets: [] }), 3],
    ["laid out with spaces and lines", JSON.stringify({ presets: [], photos: photos(5), version: 1 }, null, 2), 2],
    ["one photo in more runs than it fills", JSON.stringify({ photos: photos(1) }), 4],
    ["entries that are no photos", JSON.stringify({ photos: ["junk", 3, null, photo(1), [1, 2]] }), 2],
    ["a list of photos inside a photo", JSON.stringify({ photos: [{ id: "a", photos: [1, 2] }, photo(2)] }), 2],
    ["two lists: the last counts", '{"photos":[{"id":"first"}],"version":1,"photos":[{"id":"a"},{"id":"b"}]}', 2],
  ])("%s: the runs and the rest read as the whole text does", (_, text, parts) => {
    const split = splitPhotos(text, parts);
    if (split === null) throw new Error("not cut");
    expect(split.runs.length).toBeLessThanOrEqual(parts);
    expect(split.runs.every((r) => r.trim() !== "")).toBe(true);
    const whole = JSON.parse(text);
    expect(readBack(split)).toEqual({ photos: whole.photos, rest: { ...whole, photos: [] } });
  });

  it("cuts a long list into runs of about equal length", () => {
    const split = splitPhotos(JSON.stringify({ photos: photos(400) }), 4);
    const lengths = split!.runs.map((r) => r.length);
    expect(lengths).toHaveLength(4);
    expect(Math.max(...lengths) / Math.min(...lengths)).toBeLessThan(1.1);
  });

  it.each(UNCUT)("%s is not cut, and the text is read as one", (_, text) => {
    expect(splitPhotos(text, 3)).toBeNull();
  });

  it.each([
    ["entries without a comma between them", '{"photos":[{"a":1} {"b":2}]}'],
    ["text after the document", '{"photos":[{"a":1}]} more'],
    ["a broken entry", '{"photos":[{"a":1},{"b":}]}'],
    ["a broken key after the list", '{"photos":[1],"x"}'],
  ])("a damaged document never reads as whole once cut: %s", (_, text) => {
    const split = splitPhotos(text, 2);
    expect(split === null || readBack(split) === "fails").toBe(true);
  });
});

describe("cutting the list of photos as the bytes arrive", () => {
  const utf8 = new TextEncoder();
  const text = (b: Uint8Array) => new TextDecoder().decode(b);
  /** The text pushed in pieces of `step` bytes: the runs as they came, then the end. */
  function cut(whole: string, step: number, runBytes: number) {
    const bytes = utf8.encode(whole);
    const cutter = photoRunCutter(runBytes);
    const runs: string[] = [];
    for (let at = 0; at < bytes.length; at += step) runs.push(...cutter.push(bytes.slice(at, at + step)).map(text));
    const end = cutter.end();
    expect(text(cutter.whole())).toBe(whole);
    return end && { head: text(end.head), tail: text(end.tail), runs: [...runs, ...end.runs.map(text)] };
  }
  // Names with escapes, brackets and letters of two to four bytes, so pieces end inside all of them.
  const named = (n: number) => ({ ...photo(n), name: `é\\"${n}\"😀 ]},[`, note: "\\" });
  const saved = JSON.stringify({ version: 1, photos: Array.from({ length: 40 }, (_, i) => named(i)), presets: [{ id: "u" }] });

  it.each([1, 2, 3, 7, 64, 1000, saved.length])("in pieces of %i bytes reads back as the whole text does, cut where a run is full", (step) => {
    const split = cut(saved, step, 300);
    if (split === null) throw new Error("not cut");
    expect(split.runs.length).toBeGreaterThan(5);
    expect(split.runs.every((r) => r.trim() !== "")).toBe(true);
    const whole = JSON.parse(saved);
    expect(readBack(split)).toEqual({ photos: whole.photos, rest: { ...whole, photos: [] } });
  });

  it.each([
    ["a catalog laid out with spaces", JSON.stringify({ presets: [], photos: photos(5), version: 1 }, null, 2)],
    ["no photos", JSON.stringify({ version: 1, photos: [], presets: [] })],
    ["entries that are no photos", JSON.stringify({ photos: ["junk", 3, null, photo(1), [1, 2]] })],
    ["a list of photos inside a photo", JSON.stringify({ photos: [{ id: "a", photos: [1, 2] }, photo(2)] })],
  ])("%s reads back as the whole text does", (_, whole) => {
    const split = cut(whole, 5, 40);
    if (split === null) throw new Error("not cut");
    const parsed = JSON.parse(whole);
    expect(readBack(split)).toEqual({ photos: parsed.photos, rest: { ...parsed, photos: [] } });
  });

  it.each([
    ...UNCUT,
    // Runs of the first list may be read already: the text is read as one instead.
    ["a second list of photos", '{"photos":[{"id":"first"}],"version":1,"photos":[{"id":"a"},{"id":"b"}]}'],
  ])("%s is not cut", (_, whole) => {
    expect(cut(whole, 3, 4)).toBeNull();
  });
});
