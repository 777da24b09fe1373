import { describe, expect, it } from "vitest";
import { importFailure, importMessage } from "./imports";

const result = (n: number) => ({ photos: new Array(n).fill(null), rawSkipped: 0 }) as never;

describe("import messages", () => {
  it.each([
    [result(5), 2, 1, "Imported 2 photos, 1 of them RAW."],
    [result(1), 1, 0, "Imported 1 photo."],
    [result(3), 0, 0, "Those photos are already in the catalog."],
    [result(0), 0, 0, "No photos found there."],
    [null, 0, 0, null],
  ])("%#", (r, added, raw, text) => {
    expect(importMessage(r, added, raw)).toBe(text);
  });

  it("failures carry the error's message, or the rejected value itself", () => {
    expect(importFailure(new Error("boom"))).toBe("Import failed: boom");
    expect(importFailure("No such folder")).toBe("Import failed: No such folder");
  });
});
