// What the histogram draws, kept apart from the canvas so it can be checked:
// the scale, each channel's outline and the clipped shares.

import type { HistogramData } from "../develop";

export const HIST_W = 256;
export const HIST_H = 96;

/** Channel fills in drawing order; they are composited with "screen". */
export const HIST_CHANNELS: ReadonlyArray<{ key: "r" | "g" | "b"; colour: string }> = [
  { key: "r", colour: "#d2433f" },
  { key: "g", colour: "#3fa650" },
  { key: "b", colour: "#3f6fd2" },
];

/**
 * The count that fills the full height: the largest of bins 2..253 of the three
 * channels, so spikes of pure black or white are cut off at the top instead of
 * flattening everything else.
 */
export function histogramPeak(data: HistogramData): number {
  let peak = 1;
  for (const { key } of HIST_CHANNELS) {
    const bins = data[key];
    for (let i = 2; i <= 253 && i < bins.length; i++) if (bins[i] > peak) peak = bins[i];
  }
  return peak;
}

/** The outline of one channel: bottom-left, one point per bin, bottom-right. */
export function channelOutline(bins: ArrayLike<number>, peak: number, width = HIST_W, height = HIST_H): Array<[number, number]> {
  const pts: Array<[number, number]> = [[0, height]];
  for (let i = 0; i < 256; i++) {
    const v = Math.min(1, Math.sqrt((bins[i] ?? 0) / peak));
    pts.push([(i / 255) * width, height - v * height]);
  }
  pts.push([width, height]);
  return pts;
}

export interface Clipping {
  shadows: number;
  highlights: number;
}

/** Percentages of pixels at luma 0 and luma 255; both 0 without data. */
export function clipping(data: HistogramData | null): Clipping {
  if (!data) return { shadows: 0, highlights: 0 };
  let total = 0;
  for (let i = 0; i < data.l.length; i++) total += data.l[i];
  if (total === 0) total = 1;
  return { shadows: (data.l[0] / total) * 100, highlights: (data.l[255] / total) * 100 };
}

/** A clipped share is called out once it is above half a percent. */
export const CLIP_WARN = 0.5;
