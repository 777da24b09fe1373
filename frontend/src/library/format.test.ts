import { describe, expect, it } from "vitest";
import type { Photo } from "../store/types";
import { detailRows, folderName, formatSize } from "./format";
import { testPhoto } from "../testing/photos";

const base: Photo = testPhoto("a");

describe("library formatting", () => {
  it.each([
    [1_048_577, "1.0 MB"],
    [1_048_576, "1024 KB"],
    [1_500, "1 KB"],
    [25_000_000, "23.8 MB"],
  ])("formatSize(%i) is %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ["/home/me/Shoot/", "Shoot"],
    ["C:\\Photos\\2024", "2024"],
    ["Samples/Studio", "Studio"],
    ["/", "/"],
  ])("folderName(%s) is %s", (path, name) => {
    expect(folderName(path)).toBe(name);
  });

  it("details rows: no Type for a JPEG, RAW before opening, exposure parts joined, empty rows left out", () => {
    const rows = (p: Partial<Photo>) => Object.fromEntries(detailRows({ ...base, ...p }));
    expect(rows({})).toEqual({ File: "a.jpg" });
    expect(rows({ raw: true }).Type).toBe("RAW");
    expect(rows({ raw: true, rawMode: "sensor-generic" }).Type).toBe("RAW (sensor data, generic colour)");
    expect(rows({ iso: 400 }).Exposure).toBe("ISO 400");
    expect(rows({ shutter: "1/250", aperture: 8, iso: 100, focal: 35, width: 6000, height: 4000 })).toMatchObject({
      Exposure: "1/250 s  ·  f/8  ·  ISO 100",
      "Focal length": "35 mm",
      Dimensions: "6000 × 4000",
    });
    expect(rows({ width: 6000 }).Dimensions).toBeUndefined();
  });
});
