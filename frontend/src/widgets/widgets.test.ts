import { describe, expect, it } from "vitest";
import { sliderText } from "./Slider";
import { starClick } from "./Stars";
import { clearTool, newToolState, partIndex } from "../tools";

describe("widget rules", () => {
  it.each([
    [5, -100, 1, "+5"],
    [-5, -100, 1, "-5"],
    [0, -100, 1, "0"],
    [5, 0, 1, "5"],
    [1, -5, 0.05, "+1.00"],
  ])("slider value %d (min %d, step %d) reads %s", (v, min, step, text) => {
    expect(sliderText(v, min, step)).toBe(text);
  });

  it("clicking the current star clears the rating", () => {
    expect(starClick(3, 3)).toBe(0);
    expect(starClick(2, 3)).toBe(3);
  });

  it("letting go of the tool keeps the brush settings; the part is held to the last part", () => {
    const t = { ...newToolState(), id: "m1", pick: true, size: 0.1, erase: true, show: false };
    expect(clearTool(t)).toEqual({ ...t, id: null, pick: false });
    expect(partIndex({ ...t, part: 5 }, 2)).toBe(1);
  });
});
