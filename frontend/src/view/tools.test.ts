import { describe, expect, it } from "vitest";
import { defaultSettings, newObject, type DevelopSettings } from "../develop/settings";
import { newMask } from "../masks/model";
import { BACKDROP_TOOL, OBJECT_TOOL, newToolState } from "../tools";
import { drawnSettingsOf } from "./useLiveSettings";
import { matteWorkKey, tapEditLabel, toolsOn } from "./useViewTools";

function edited(): DevelopSettings {
  const s = defaultSettings();
  const a = newMask("linear", s, 3000, 2000, []);
  const b = newMask("radial", s, 3000, 2000, [a]);
  return {
    ...s,
    exposure: 1.5,
    crop: { x: 0.1, y: 0.2, w: 0.5, h: 0.6 },
    angle: 3,
    rot: 1,
    flipH: true,
    masks: [a, b],
    backdrop: { ...s.backdrop, on: true },
    objects: [newObject("/p/other.jpg", "other", 0.5, 0.5)],
  };
}

describe("which on-photo tool is on", () => {
  const s = edited();
  const maskTool = { ...newToolState(), id: s.masks[1].id, show: true };
  const objectTool = { ...newToolState(), id: OBJECT_TOOL + s.objects[0].id };
  const backdropTool = { ...newToolState(), id: BACKDROP_TOOL };

  it.each([
    ["the second mask, shown", maskTool, false, false, { mask: true, backdrop: false, object: false, shownMask: 1 }],
    ["the mask without its tint", { ...maskTool, show: false }, false, false, { mask: true, backdrop: false, object: false, shownMask: -1 }],
    ["a mask id that is gone", { ...maskTool, id: "gone" }, false, false, { mask: false, backdrop: false, object: false, shownMask: -1 }],
    ["the mask while cropping", maskTool, true, false, { mask: false, backdrop: false, object: false, shownMask: -1 }],
    ["the mask in the before view", maskTool, false, true, { mask: false, backdrop: false, object: false, shownMask: -1 }],
    ["the background cut-out", backdropTool, false, false, { mask: false, backdrop: true, object: false, shownMask: -1 }],
    ["an added object", objectTool, false, false, { mask: false, backdrop: false, object: true, shownMask: -1 }],
    ["no tool", newToolState(), false, false, { mask: false, backdrop: false, object: false, shownMask: -1 }],
  ] as const)("%s", (_name, tool, cropping, before, want) => {
    expect(toolsOn(s, tool, cropping, before)).toEqual(want);
  });

  it("the background tool is off while the background is kept", () => {
    expect(toolsOn({ ...s, backdrop: { ...s.backdrop, on: false } }, backdropTool, false, false).backdrop).toBe(false);
  });
});

describe("the before view", () => {
  it("keeps only crop, straightening, quarter turns and flips", () => {
    const s = edited();
    const d = drawnSettingsOf(s, true);
    expect(d).toEqual({ ...defaultSettings(), crop: s.crop, angle: 3, rot: 1, flipH: true, flipV: false });
    expect(drawnSettingsOf(s, false)).toBe(s);
  });
});

describe("subject work", () => {
  it("asks for mattes again only when the prompts change", () => {
    const s = edited();
    const key = matteWorkKey(s);
    expect(matteWorkKey({ ...s, exposure: -2 })).toBe(key);
    expect(matteWorkKey({ ...s, backdrop: { ...s.backdrop, auto: false, points: [0.5, 0.5, 1] } })).not.toBe(key);
    expect(matteWorkKey({ ...s, backdrop: { ...s.backdrop, on: false } })).toBe("[]");
  });

  it.each([
    [[0.2, 0.3, 1], "Keep in cut-out"],
    [[0.2, 0.3, 1, 0.6, 0.6, 0], "Remove from cut-out"],
    [[], "Remove from cut-out"],
  ])("taps %j are labelled %s", (points, label) => {
    expect(tapEditLabel({ auto: false, points })).toBe(label);
  });
});
