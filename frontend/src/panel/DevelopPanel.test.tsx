import { describe, expect, it } from "vitest";
import { defaultSettings, mergeSettings } from "../develop/settings";
import type { Photo } from "../store";
import { developPanelMarkup } from "../testing/panels";

function photo(extra: Partial<Photo> = {}, edits: Partial<Photo["edits"]> = {}): Photo {
  return {
    id: "p1",
    path: "/photos/a.jpg",
    name: "a.jpg",
    rating: 0,
    flag: 0,
    label: "",
    keywords: [],
    edits: mergeSettings(defaultSettings(), edits),
    snapshots: [],
    width: 3000,
    height: 2000,
    ...extra,
  };
}

const html = developPanelMarkup;

describe("DevelopPanel", () => {
  it.each([
    ["a JPEG", {}, false, false],
    ["a camera preview", { rawMode: "preview", hasLens: true }, false, false],
    ["a RAW from its sensor data", { rawMode: "sensor" }, true, false],
    ["a generic-sensor RAW with lens data", { rawMode: "sensor-generic", hasLens: true }, true, true],
  ] as Array<[string, Partial<Photo>, boolean, boolean]>)("%s: RAW profile %s, lens box %s", (_, extra, profile, lens) => {
    const out = html(photo(extra));
    expect(out.includes('aria-label="RAW profile"')).toBe(profile);
    expect(out.includes("Correct lens distortion")).toBe(lens);
  });

  it("offers Full sensor and the framing note only with a camera frame", () => {
    const without = html(photo(), true);
    expect(without).not.toContain("Full sensor");
    expect(without).not.toContain("The camera saved only part");
    const withFrame = html(photo({ rawMode: "sensor", frame: { x: 0.05, y: 0.1, w: 0.9, h: 0.8 } }), true);
    expect(withFrame).toContain("Full sensor");
    expect(withFrame).toContain("The camera saved only part of its sensor");
  });

  it("keeps the crop section closed until cropping and shows Done while cropping", () => {
    const idle = html(photo());
    expect(idle).toContain(">Crop</button>");
    expect(idle).not.toContain("Straighten");
    const cropping = html(photo(), true);
    expect(cropping).toContain(">Done</button>");
    expect(cropping).toContain('aria-label="Straighten"');
    expect(cropping).toMatch(/>Free<.*>Original<.*>1:1<.*>4:5<.*>5:7<.*>2:3<.*>3:2<.*>4:3<.*>16:9</s);
  });

  it("shows Exposure with two decimals and a sign, and Straighten likewise", () => {
    const out = html(photo({}, { exposure: 1.25, angle: 2.5 }), true);
    expect(out).toContain("+1.25");
    expect(out).toContain("+2.50");
  });

  it("names the mixer after black and white", () => {
    expect(html(photo())).toContain("Colour mixer");
    const bw = html(photo({}, { bw: true }));
    expect(bw).toContain("Black and white mixer");
    expect(bw).not.toContain("Colour mixer");
  });

  it("lays the sections out in order", () => {
    const out = html(photo({ rawMode: "sensor" }));
    const titles = [...out.matchAll(/<span class="label">([^<]*)<\/span>/g)].map((m) => m[1]);
    expect(titles).toEqual([
      "Crop and rotate",
      "Background",
      "Add an object",
      "Masks",
      "RAW profile",
      "White balance",
      "Light",
      "Tone curve",
      "Presence",
      "Colour mixer",
      "Colour grading",
      "Detail",
      "Effects",
    ]);
  });
});
