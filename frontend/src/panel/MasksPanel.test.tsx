import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import type { Photo } from "../store";
import { newToolState } from "../tools";
import { MasksPanel } from "./MasksPanel";
import { newMask, newShape } from "../masks/model";
import type { Mask } from "../develop";
import { testPhoto } from "../testing/photos";

const plain = defaultSettings();

function photoWith(masks: Mask[]): Photo {
  return testPhoto("p1", { path: "/photos/a.jpg", name: "a.jpg" }, { ...plain, masks });
}

const html = (masks: Mask[], tool = newToolState()) =>
  renderToStaticMarkup(<MasksPanel photo={photoWith(masks)} tool={tool} setTool={() => undefined} />);

/** The opening tags of the buttons whose text contains the label. */
function buttons(markup: string, label: string): string[] {
  return [...markup.matchAll(/<button([^>]*)>([^<]*)<\/button>/g)].filter((m) => m[2].includes(label)).map((m) => m[1]);
}

describe("MasksPanel", () => {
  it("explains masks when there is none and enables every tool", () => {
    const out = html([]);
    expect(out).toContain("A mask adjusts only part of the photo");
    for (const t of ["Brush", "Linear", "Radial", "Brightness", "Colour"]) {
      expect(buttons(out, " " + t)[0]).not.toContain("disabled");
    }
  });

  it("disables every tool button at 8 masks and says why", () => {
    const masks = Array.from({ length: 8 }, () => newMask("luma", plain, 3, 2, []));
    const out = html(masks);
    expect(out).toContain("A photo can have up to 8 masks.");
    for (const t of ["Brush", "Linear", "Radial"]) expect(buttons(out, " " + t)[0]).toContain("disabled");
  });

  it("shows the selected mask's parts with a mode selector for all but the first", () => {
    const m = newMask("brush", plain, 3, 2, []);
    const two: Mask = { ...m, parts: [...m.parts, { mode: "subtract", shape: newShape("radial", plain, 3, 2) }] };
    const out = html([two], { ...newToolState(), id: m.id, part: 1 });
    expect(out).toContain("Starts with");
    expect(out).not.toContain('aria-label="How part 1 combines"');
    expect(out).toContain('aria-label="How part 2 combines"');
    // The radial part is selected: its sliders show, the brush's do not.
    expect(out).toContain("Drag the centre to move the oval");
    expect(out).not.toContain("Drag on the photo to paint");
    expect(out).toContain("Done");
    expect(out).toContain('aria-label="Noise reduction"');
  });

  it("names no mask when the tool points at one the photo lacks, and shows no controls for a mask without parts", () => {
    const m = newMask("brush", plain, 3, 2, []);
    expect(html([m], { ...newToolState(), id: "gone" })).not.toContain("Made of");
    const empty = html([{ ...m, parts: [] }], { ...newToolState(), id: m.id });
    expect(empty).toContain(m.name);
    expect(empty).not.toContain("Made of");
  });
});
