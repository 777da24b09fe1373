import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { FlagBadges } from "./FlagBadges";

/** The marks in order, each as its title and what it shows (a glyph, or the dot's colour). */
function marks(flag: number, label: string): string[] {
  const html = renderToStaticMarkup(<FlagBadges photo={{ flag, label }} />);
  return [...html.matchAll(/<span([^>]*)>([^<]*)<\/span>/g)].map(([, attrs, text]) => {
    const title = /title="([^"]*)"/.exec(attrs)?.[1] ?? "";
    const colour = /background:\s*([^;"]+)/.exec(attrs)?.[1];
    return title + " " + (colour ?? text);
  });
}

describe("FlagBadges", () => {
  it.each([
    [0, "", []],
    [1, "", ["Pick ⚑"]],
    [-1, "", ["Rejected ✕"]],
    [1, "red", ["Pick ⚑", "red #e5484d"]],
    [-1, "blue", ["Rejected ✕", "blue #4a7fe0"]],
    [0, "purple", ["purple #8d5fd6"]],
  ])("flag %d with label %j shows %j", (flag, label, expected) => {
    expect(marks(flag, label).map((m) => m.toLowerCase())).toEqual(expected.map((m) => m.toLowerCase()));
  });
});
