import { describe, expect, it } from "vitest";
import { splitPhotos } from "./catalogSplit";

/** What the runs and the rest read as: the list and the document around it, or the first failure. */
function readBack(split: NonNullable<ReturnType<typeof splitPhotos>>): { photos: unknown[]; rest: unknown } | "fails" {
  try {
    return { photos: split.runs.flatMap((r) => JSON.parse("[" + r + "]") as unknown[]), rest: JSON.parse(split.head + "[]" + split.tail) };
  } catch {
    return "fails";
  }
}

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

  it.each([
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
  ])("%s is not cut, and the text is read as one", (_, text) => {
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
