import { describe, expect, it } from "vitest";
import { MAX_MASKS } from "./codes";
import { DEVELOP_PARAMS, MASK_PARAMS, PARAM_SECTIONS, effectiveName, sectionParams, sliderUniforms } from "./params";
import { ADJ_KEYS, defaultSettings, zeroAdj } from "./settings";
import { FRAGMENT_SHADER } from "./shaders";

const lines = FRAGMENT_SHADER.split("\n");
const declarations = lines.filter((l) => l.startsWith("uniform "));
const body = lines.filter((l) => !l.startsWith("uniform ") && !l.startsWith("float g")).join("\n");
/** Every declared uniform name, once per declaration. */
const declared = declarations.flatMap((l) =>
  l
    .replace(/^uniform \w+ /, "")
    .replace(/;$/, "")
    .split(",")
    .map((n) => n.trim().replace(/\[\d+\]$/, "")),
);
/** How often the program reads a name (assignments to it do not count). */
const reads = (text: string, name: string) => text.match(new RegExp(`\\b${name}\\b(?!\\s*=[^=])`, "g"))?.length ?? 0;

describe("the develop parameter table", () => {
  it("has unique keys, uniforms and mask slots, and slots without gaps", () => {
    expect(new Set(DEVELOP_PARAMS.map((p) => p.key)).size).toBe(DEVELOP_PARAMS.length);
    expect(new Set(DEVELOP_PARAMS.map((p) => p.uniform)).size).toBe(DEVELOP_PARAMS.length);
    expect(MASK_PARAMS.map((p) => p.mask.slot)).toEqual(MASK_PARAMS.map((_, i) => i));
    // The slot order is the key order of every stored mask: new slots may only follow these.
    expect(ADJ_KEYS.slice(0, 14)).toEqual([
      "exposure", "contrast", "highlights", "shadows", "whites", "blacks", "temp", "tint",
      "saturation", "texture", "clarity", "dehaze", "sharpen", "noise",
    ]);
    expect(declarations).toContain(`uniform float uMaskAdj[${MAX_MASKS * MASK_PARAMS.length}];`);
    expect(FRAGMENT_SHADER).not.toMatch(/undefined|NaN|\$\{/);
  });

  it.each(DEVELOP_PARAMS.map((p) => [p.key, p] as const))("%s agrees with every consumer", (_, p) => {
    // Declared once and read by the program.
    expect(declared.filter((n) => n === p.uniform)).toHaveLength(1);
    expect(reads(body, p.uniform)).toBeGreaterThan(0);

    const settings = defaultSettings();
    expect(settings[p.key]).toBe(p.def);
    expect(p.def).toBeGreaterThanOrEqual(p.min);
    expect(p.def).toBeLessThanOrEqual(p.max);
    expect(sliderUniforms({ ...settings, [p.key]: 50 })).toContainEqual([p.uniform, 50 / p.scale]);

    expect(PARAM_SECTIONS.filter((s) => sectionParams(s.title).includes(p))).toHaveLength(1);

    if (p.mask) {
      const slot = p.mask.slot;
      expect(ADJ_KEYS[slot]).toBe(p.key);
      expect(zeroAdj()).toHaveProperty(p.key, 0);
      // One line sums the masks into the effective value, and the program reads it.
      const g = effectiveName(p);
      const sums = lines.filter((l) => l.includes(`add[${slot}]`));
      expect(sums).toHaveLength(1);
      expect(sums[0]).toMatch(new RegExp(`^\\s*${g} = .*\\b${p.uniform} \\+ add\\[${slot}\\]`));
      expect(reads(body, g)).toBeGreaterThan(0);
    } else {
      expect(ADJ_KEYS).not.toContain(p.key);
    }
  });
});
