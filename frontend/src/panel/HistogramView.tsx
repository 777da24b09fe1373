import { useEffect, useRef } from "react";
import type { HistogramData } from "../develop";
import { CLIP_WARN, HIST_CHANNELS, HIST_H, HIST_W, channelOutline, clipping, histogramPeak } from "./histogram";

export interface HistogramViewProps {
  data: HistogramData | null;
}

function paint(canvas: HTMLCanvasElement, data: HistogramData | null): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (!data) return;
  const peak = histogramPeak(data);
  ctx.globalCompositeOperation = "screen";
  for (const { key, colour } of HIST_CHANNELS) {
    const pts = channelOutline(data[key], peak, canvas.width, canvas.height);
    ctx.beginPath();
    ctx.moveTo(pts[0][0], pts[0][1]);
    for (let i = 1; i < pts.length; i++) ctx.lineTo(pts[i][0], pts[i][1]);
    ctx.closePath();
    ctx.fillStyle = colour;
    ctx.fill();
  }
  ctx.globalCompositeOperation = "source-over";
}

/** The red, green and blue histograms of the developed photo, with its clipped shares. */
export function HistogramView({ data }: HistogramViewProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (ref.current) paint(ref.current, data);
  }, [data]);
  const clip = clipping(data);
  return (
    <div className="px-3 pt-3 pb-2">
      <canvas
        ref={ref}
        width={HIST_W}
        height={HIST_H}
        aria-label="Histogram"
        // Whether anything was measured, for checks that cannot trust a pixel
        // read-back: Chromium was seen to return a cleared canvas's old drawing.
        data-empty={data ? undefined : ""}
        className="block w-full rounded-md bg-ink-950"
        style={{ height: HIST_H }}
      />
      <div className="mt-1 flex justify-between text-[11px] tabular-nums text-zinc-500">
        <span className={clip.shadows > CLIP_WARN ? "text-[#38BDF8]" : undefined}>
          {"Shadows clipped " + clip.shadows.toFixed(1) + "%"}
        </span>
        <span className={clip.highlights > CLIP_WARN ? "text-reject" : undefined}>
          {"Highlights clipped " + clip.highlights.toFixed(1) + "%"}
        </span>
      </div>
    </div>
  );
}
