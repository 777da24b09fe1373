// The histogram of the drawn photo, reported after a short quiet spell. Only
// the picture of the photo on show counts: while another photo's picture is
// still in the renderer, or none could be opened, the report is empty.

import { useEffect } from "react";
import type { DevelopSettings, HistogramData, Renderer } from "../develop";
import { HISTOGRAM_DELAY_MS } from "./zoom";

export interface HistogramInput {
  rendererRef: { current: Renderer | null };
  drawn: DevelopSettings;
  redraw: number;
  onHistogram: (h: HistogramData | null) => void;
  /** The path whose picture the renderer holds. */
  picturePath: string | null;
  /** The path of the photo on show. */
  path: string;
}

export function useHistogram({ rendererRef, drawn, redraw, onHistogram, picturePath, path }: HistogramInput): void {
  useEffect(() => {
    let live = true;
    const t = setTimeout(() => {
      const r = rendererRef.current;
      if (!r || !r.hasSource || picturePath !== path) return onHistogram(null);
      // Read back without waiting for the graphics device; a reading overtaken by a change is dropped.
      r.histogramLater(drawn).then(
        (h) => live && onHistogram(h),
        () => undefined,
      );
    }, HISTOGRAM_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [drawn, redraw, onHistogram, picturePath, path]);
}
