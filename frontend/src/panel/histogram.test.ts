import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { createElement } from "react";
import type { HistogramData } from "../develop/renderer";
import { channelOutline, clipping, histogramPeak } from "./histogram";
import { HistogramView } from "./HistogramView";

function data(fill: (key: "r" | "g" | "b" | "l", bins: Uint32Array) => void): HistogramData {
  const d = { r: new Uint32Array(256), g: new Uint32Array(256), b: new Uint32Array(256), l: new Uint32Array(256) };
  for (const k of ["r", "g", "b", "l"] as const) fill(k, d[k]);
  return d;
}

describe("histogram scale", () => {
  it("takes its peak from bins 2..253 so a black spike is cut off, not flattening the rest", () => {
    const d = data((k, bins) => {
      bins[0] = 100000;
      bins[1] = 50000;
      bins[255] = 90000;
      bins[128] = k === "g" ? 400 : 100;
      bins[253] = k === "b" ? 900 : 0;
    });
    expect(histogramPeak(d)).toBe(900);
    const outline = channelOutline(d.r, histogramPeak(d));
    expect(outline).toHaveLength(258);
    expect(outline[0]).toEqual([0, 96]);
    expect(outline[257]).toEqual([256, 96]);
    // bin 0 at full height (y 0), bin 128 at sqrt(100/900) of it
    expect(outline[1]).toEqual([0, 0]);
    expect(outline[129][1]).toBeCloseTo(96 - Math.sqrt(100 / 900) * 96, 6);
  });

  it("never divides by zero on an empty picture", () => {
    const d = data(() => {});
    expect(histogramPeak(d)).toBe(1);
    expect(channelOutline(d.g, 1).every(([, y]) => y === 96)).toBe(true);
    expect(clipping(d)).toEqual({ shadows: 0, highlights: 0 });
  });
});

describe("clipping readout", () => {
  const withWhite = (white: number) =>
    data((k, bins) => {
      if (k !== "l") return;
      bins[255] = white;
      bins[100] = 1000 - white;
    });

  it.each([
    [6, "Highlights clipped 0.6%", true],
    [5, "Highlights clipped 0.5%", false],
  ])("%i of 1000 pixels at white reads %s, warned: %s", (white, text, warned) => {
    const html = renderToStaticMarkup(createElement(HistogramView, { data: withWhite(white) }));
    expect(html).toContain(text);
    expect(html.includes('class="text-reject"')).toBe(warned);
    expect(html).toContain("Shadows clipped 0.0%");
  });

  it("reads 0.0% on both sides without data", () => {
    const html = renderToStaticMarkup(createElement(HistogramView, { data: null }));
    expect(html).toContain("Shadows clipped 0.0%");
    expect(html).toContain("Highlights clipped 0.0%");
    expect(html).toContain('aria-label="Histogram"');
  });

  it("warns of crushed shadows above half a percent", () => {
    const d = data((k, bins) => {
      if (k === "l") {
        bins[0] = 7;
        bins[50] = 993;
      }
    });
    expect(clipping(d).shadows).toBeCloseTo(0.7, 9);
    expect(renderToStaticMarkup(createElement(HistogramView, { data: d }))).toContain('class="text-[#38BDF8]">Shadows clipped 0.7%');
  });
});
