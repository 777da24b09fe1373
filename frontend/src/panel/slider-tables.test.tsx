// The develop panel's slider sections, the masks panel's sliders and the copy
// groups, held against the vocabulary written out here rather than against the
// parameter table they are all derived from: a slider moved to another section,
// a changed range or default, or a regrouped key fails here.
import type { ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings, zeroAdj } from "../develop";
import type { DevelopSettings, MaskAdjust } from "../develop";
import { newMask } from "../masks/model";
import { DEFAULT_GROUPS, SECTION_GROUPS } from "../store";
import { developPanelMarkup } from "../testing/panels";
import { testPhoto } from "../testing/photos";
import { newToolState } from "../tools";
import { MasksPanel } from "./MasksPanel";

// Folded sections draw no content: every section is drawn here with its content, marked with
// its title and whether it starts open.
vi.mock("../widgets", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../widgets")>()),
  Section: ({ title, open, children }: { title: string; open?: boolean; children?: ReactNode }) => (
    <section title={title} data-open={String(open !== false)}>
      {children}
    </section>
  ),
}));

type Row = [label: string, key: string, min: number, max: number, step: number, def: number];
const pct = (label: string, key: string): Row => [label, key, -100, 100, 1, 0];
const positive = (label: string, key: string): Row => [label, key, 0, 100, 1, 0];

/** The slider sections from top to bottom: title, open at first, rows. */
const PANEL: Array<[string, boolean, Row[]]> = [
  ["White balance", true, [pct("Temperature", "temp"), pct("Tint", "tint")]],
  [
    "Light",
    true,
    [
      ["Exposure", "exposure", -5, 5, 0.05, 0],
      pct("Contrast", "contrast"),
      pct("Highlights", "highlights"),
      pct("Shadows", "shadows"),
      pct("Whites", "whites"),
      pct("Blacks", "blacks"),
    ],
  ],
  [
    "Presence",
    true,
    [pct("Texture", "texture"), pct("Clarity", "clarity"), pct("Dehaze", "dehaze"), pct("Vibrance", "vibrance"), pct("Saturation", "saturation")],
  ],
  ["Detail", false, [positive("Sharpening", "sharpen"), positive("Noise reduction", "noise")]],
  ["Effects", false, [pct("Vignette", "vignette"), positive("Grain", "grain")]],
];

/** A mask's sliders in the order of its stored adjustments; sharpening and noise reduction may go negative. */
const MASK: Row[] = [
  ["Exposure", "exposure", -4, 4, 0.05, 0],
  pct("Contrast", "contrast"),
  pct("Highlights", "highlights"),
  pct("Shadows", "shadows"),
  pct("Whites", "whites"),
  pct("Blacks", "blacks"),
  pct("Temperature", "temp"),
  pct("Tint", "tint"),
  pct("Saturation", "saturation"),
  pct("Texture", "texture"),
  pct("Clarity", "clarity"),
  pct("Dehaze", "dehaze"),
  pct("Sharpening", "sharpen"),
  pct("Noise reduction", "noise"),
];

const GROUPS: Array<[string, string[]]> = [
  ["RAW profile", ["profile"]],
  ["Lens corrections", ["lens"]],
  ["White balance", ["temp", "tint"]],
  ["Light", ["exposure", "contrast", "highlights", "shadows", "whites", "blacks"]],
  ["Tone curve", ["curve"]],
  ["Presence", ["texture", "clarity", "dehaze", "vibrance", "saturation", "bw"]],
  ["Colour mixer", ["hsl"]],
  ["Colour grading", ["grade"]],
  ["Detail", ["sharpen", "noise"]],
  ["Effects", ["vignette", "grain"]],
  ["Crop and rotate", ["crop", "angle", "rot", "flipH", "flipV"]],
  ["Masks", ["masks"]],
  ["Background removal", ["backdrop"]],
  ["Added objects", ["objects"]],
];

interface Drawn {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  /** Drawn as moved from its default. */
  changed: boolean;
}

/** The sliders in a piece of markup, in order. */
function sliders(markup: string): Drawn[] {
  const re =
    /<span class="(text-zinc-\d+)" title="Double-click to reset">([^<]*)<\/span>.*?<input type="range" aria-label="[^"]*" min="([^"]*)" max="([^"]*)" step="([^"]*)" value="([^"]*)"/g;
  return [...markup.matchAll(re)].map((m) => ({
    label: m[2],
    min: Number(m[3]),
    max: Number(m[4]),
    step: Number(m[5]),
    value: Number(m[6]),
    changed: m[1] !== "text-zinc-400",
  }));
}

/** Each section's title, whether it starts open, and its content's markup. */
function sections(markup: string): Map<string, { open: boolean; body: string }> {
  const found = markup.matchAll(/<section title="([^"]*)" data-open="(true|false)">(.*?)<\/section>/g);
  return new Map([...found].map((m) => [m[1], { open: m[2] === "true", body: m[3] }]));
}

/** Distinct values inside every row's range, so that a slider bound to the wrong key shows. */
const probe = (rows: Row[]) => Object.fromEntries(rows.map(([, key, min, max], i) => [key, max - ((max - min) * (i + 1)) / 40]));
const defaults = (rows: Row[]) => Object.fromEntries(rows.map(([, key, , , , def]) => [key, def]));

const panelRows = PANEL.flatMap(([, , rows]) => rows);

function panelSliders(edits: Partial<DevelopSettings>) {
  const markup = developPanelMarkup(testPhoto("p1", { rawMode: "sensor", width: 3000, height: 2000 }, edits));
  const drawn = sections(markup);
  return PANEL.map(([title]) => ({ title, open: drawn.get(title)?.open, sliders: sliders(drawn.get(title)?.body ?? "") }));
}

function maskSliders(adj: MaskAdjust): Drawn[] {
  const mask = { ...newMask("radial", defaultSettings(), 3, 2, []), adj };
  const photo = testPhoto("p1", {}, { masks: [mask] });
  const markup = renderToStaticMarkup(<MasksPanel photo={photo} tool={{ ...newToolState(), id: mask.id }} setTool={() => {}} />);
  const all = sliders(markup);
  return all.slice(all.findIndex((s) => s.label === "Amount") + 1);
}

describe("the develop and masks panels' sliders and the copy groups", () => {
  it("hold each section's sliders with their keys, ranges, steps and defaults", () => {
    const atDefaults = panelSliders(defaults(panelRows));
    const probed = panelSliders(probe(panelRows));
    const values = probe(panelRows);
    PANEL.forEach(([title, open, rows], s) => {
      expect({ title, open: atDefaults[s].open }).toEqual({ title, open });
      expect(probed[s].sliders).toEqual(
        rows.map(([label, key, min, max, step]) => ({ label, min, max, step, value: values[key], changed: true })),
      );
      expect(atDefaults[s].sliders.map((d) => [d.label, d.changed])).toEqual(rows.map(([label]) => [label, false]));
    });
    const fresh = defaultSettings() as unknown as Record<string, unknown>;
    expect(panelRows.map(([, key]) => [key, fresh[key]])).toEqual(panelRows.map(([, key, , , , def]) => [key, def]));
  });

  it("give a mask its fourteen sliders in stored order, with the mask's own ranges", () => {
    const values = probe(MASK);
    expect(maskSliders({ ...zeroAdj(), ...values } as MaskAdjust)).toEqual(
      MASK.map(([label, key, min, max, step]) => ({ label, min, max, step, value: values[key], changed: true })),
    );
    expect(maskSliders(zeroAdj()).map((d) => [d.label, d.value, d.changed])).toEqual(MASK.map(([label]) => [label, 0, false]));
    expect(Object.keys(zeroAdj())).toEqual(MASK.map(([, key]) => key));
  });

  it("divide the settings into the fourteen copy groups, the first ten chosen by default", () => {
    expect(SECTION_GROUPS.map((g) => [g.name, [...g.keys]])).toEqual(GROUPS);
    expect(DEFAULT_GROUPS).toEqual(GROUPS.slice(0, 10).map(([name]) => name));
  });
});
