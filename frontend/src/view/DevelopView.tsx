// The stage of the Develop module: draws the active photo through its own
// renderer, with Fit and 100 % zoom, wheel and pinch zoom, panning, the before
// view, the crop overlay and the on-photo tools. Each job is a hook of its own
// (use*.ts beside this file); this component composes them and lays out the stage.

import { useCallback, useRef, useState } from "react";
import { DEVICE_RESET, Renderer, type HistogramData } from "../develop";
import type { Rect } from "../develop";
import { APP_NAME } from "../base";
import * as store from "../store";
import type { Photo } from "../store";
import type { ToolState } from "../tools";
import { CropOverlay } from "./CropOverlay";
import { EMPTY, useDrawing } from "./useDrawing";
import { useHistogram } from "./useHistogram";
import { useLiveSettings } from "./useLiveSettings";
import { usePanZoom } from "./usePanZoom";
import { usePicture } from "./usePicture";
import { useRenderer } from "./useRenderer";
import { useViewTools } from "./useViewTools";
import { FIT, type Zoom } from "./zoom";

export interface DevelopViewProps {
  photo: Photo;
  cropping: boolean;
  before: boolean;
  aspect: number | null;
  tool: ToolState;
  setTool: (t: ToolState) => void;
  onHistogram: (h: HistogramData | null) => void;
}

export const RAW_BADGES: Record<string, { text: string; tip: string }> = {
  sensor: {
    text: "RAW · sensor data",
    tip: "Developed from the sensor data in floating point: highlights above white are kept and can be recovered.",
  },
  "sensor-generic": {
    text: "RAW · sensor data · generic colour profile",
    tip: `Developed from the sensor data, but ${APP_NAME} has no colour profile for this camera model yet, so colours are approximate.`,
  },
  preview: {
    text: "RAW · camera preview (full decoding for this format is not ready yet)",
    tip: `This RAW format has no decoder yet, so ${APP_NAME} is showing the JPEG preview the camera stored inside the file.`,
  },
};

export function DevelopView({ photo, cropping, before, aspect, tool, setTool, onHistogram }: DevelopViewProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rendererRef = useRef<Renderer | null>(null);
  const [zoom, setZoom] = useState<Zoom>(FIT);
  const [frame, setFrame] = useState<Rect>(EMPTY);
  const [redraw, setRedraw] = useState(0);
  const bump = useCallback(() => setRedraw((n) => n + 1), []);

  // Effects run in the order these hooks are called, and the order matters: the
  // live masks reset before the tools react to a new photo, the renderer exists
  // before the picture loads into it, and the histogram is measured after drawing.
  const { current, drawn, bounds, setLiveMasks } = useLiveSettings(photo, before);
  const tools = useViewTools({ photo, current, cropping, before, tool, setTool, bump, rendererRef, frame, onLive: setLiveMasks });
  const overlayOwns = cropping || tools.toolOn;
  const { ready, failed, lost, restored } = useRenderer(canvasRef, boxRef, rendererRef, bump);
  const picture = usePicture({ rendererRef, ready, restored, photo, zoomScale: zoom.scale, setZoom, bump });
  const { loading, full, picturePath } = picture;
  const error = failed ?? picture.error;
  const fitRef = useDrawing({ rendererRef, boxRef, canvasRef, drawn, zoom, cropping, redraw, bounds, shownMask: tools.shownMask, full, setFrame });
  useHistogram({ rendererRef, drawn, redraw, onHistogram, picturePath, path: photo.path });

  const hasSource = rendererRef.current?.hasSource ?? false;
  const { fitNow, handlers } = usePanZoom({ zoom, setZoom, cropping, overlayOwns, hasSource, rendererRef, fitRef, frame, full, drawn });

  const cursor = overlayOwns ? "default" : zoom.scale === null ? "zoom-in" : "grab";
  const badge = photo.rawMode ? RAW_BADGES[photo.rawMode] : undefined;
  const showOverlays = frame.w > 0;

  return (
    <div
      ref={boxRef}
      className="relative min-h-0 flex-1 overflow-hidden bg-stage select-none"
      style={{ touchAction: "none", cursor }}
      {...handlers}
      data-testid="develop-view"
    >
      <canvas ref={canvasRef} className="absolute inset-0 h-full w-full" />

      {showOverlays && cropping ? (
        <CropOverlay
          frame={frame}
          bounds={bounds}
          crop={current.crop}
          aspect={aspect}
          onChange={(crop) => store.edit(photo.id, { crop }, "Crop")}
        />
      ) : null}
      {showOverlays ? tools.overlays : null}

      <div className="pointer-events-none absolute top-2 left-2 flex flex-col items-start gap-1">
        {before ? <span className="rounded bg-black/60 px-2 py-0.5 text-xs font-semibold text-zinc-100">Before</span> : null}
        {badge && !before ? (
          <span className="pointer-events-auto rounded bg-black/60 px-2 py-0.5 text-[11px] text-zinc-300" title={badge.tip}>
            {badge.text}
          </span>
        ) : null}
      </div>

      {tools.label ? (
        <div
          role="status"
          className="pointer-events-none absolute top-2 left-1/2 -translate-x-1/2 rounded-md bg-black/70 px-3 py-1 text-xs text-zinc-100"
        >
          {tools.label}
        </div>
      ) : null}

      {loading ? (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-zinc-400">Opening…</div>
      ) : null}

      {error !== null ? (
        <div className="absolute inset-0 flex items-center justify-center p-6 text-center text-sm text-error">{error}</div>
      ) : null}

      {lost ? (
        <div role="alert" className="absolute inset-0 flex items-center justify-center bg-[#0c0c0d] p-6 text-center text-sm text-red-400">
          {DEVICE_RESET}
        </div>
      ) : null}

      {!cropping ? (
        <div
          className="absolute right-2 bottom-2 flex items-center gap-1 rounded-md bg-black/60 p-1 text-xs text-zinc-200"
          onPointerDown={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <button
            type="button"
            className={"rounded px-2 py-0.5 " + (zoom.scale === null ? "text-accent" : "hover:text-zinc-100")}
            onClick={() => setZoom(FIT)}
          >
            Fit
          </button>
          <button
            type="button"
            className={"rounded px-2 py-0.5 " + (zoom.scale === 1 ? "text-accent" : "hover:text-zinc-100")}
            onClick={() => setZoom((z) => ({ ...z, scale: 1 }))}
          >
            100%
          </button>
          {hasSource && picturePath === photo.path ? (
            <span className="min-w-[3rem] px-1 text-right tabular-nums">{Math.round((zoom.scale ?? fitNow) * 100) + "%"}</span>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
