// The stage of the Develop module: draws the active photo through its own
// renderer, with Fit and 100 % zoom, wheel and pinch zoom, panning, the before
// view, the crop overlay and the on-photo tools.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { loadSource } from "../backend";
import {
  fullSensorCrop, outputSize, DEVICE_RESET, Renderer, type HistogramData, defaultSettings, type DevelopSettings,
} from "../develop";
import type { Rect, Source } from "../develop";
import type { Mask } from "../develop";
import { frameInputs } from "../objects";
import { APP_NAME, errorText as messageOf } from "../base";
import * as store from "../store";
import type { Photo } from "../store";
import type { ToolState } from "../tools";
import { CropOverlay } from "./CropOverlay";
import { useViewTools } from "./useViewTools";
import {
  FIT,
  HISTOGRAM_DELAY_MS,
  VIEW_EDGE,
  distance,
  fitScaleOf,
  needsFullSize,
  placePicture,
  toggleZoom,
  wheelZoom,
  zoomTo,
  type Zoom,
} from "./zoom";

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

const EMPTY: Rect = { x: 0, y: 0, w: 0, h: 0 };


function release(src: Source): void {
  src.bitmap?.close();
}

/** Before view: the untouched photo, keeping only its geometry. */
export function drawnSettingsOf(current: DevelopSettings, before: boolean): DevelopSettings {
  if (!before) return current;
  const d = defaultSettings();
  return { ...d, crop: { ...current.crop }, angle: current.angle, rot: current.rot, flipH: current.flipH, flipV: current.flipV };
}

export function DevelopView({ photo, cropping, before, aspect, tool, setTool, onHistogram }: DevelopViewProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rendererRef = useRef<Renderer | null>(null);
  const [ready, setReady] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [zoom, setZoom] = useState<Zoom>(FIT);
  const [frame, setFrame] = useState<Rect>(EMPTY);
  const [full, setFull] = useState({ w: 0, h: 0, loaded: false });
  // The path whose picture the renderer holds: until the new photo's picture is
  // in, or after it failed, the view has nothing of it to measure or zoom.
  const [picturePath, setPicturePath] = useState<string | null>(null);
  const [redraw, setRedraw] = useState(0);
  // Counts graphics device resets survived: each one empties the renderer, so the photo is loaded again.
  const [restored, setRestored] = useState(0);
  // While the device is gone the canvas keeps its last frame, which must not pass for the live picture.
  const [lost, setLost] = useState(false);
  const bump = useCallback(() => setRedraw((n) => n + 1), []);
  const [liveMasks, setLiveMasks] = useState<Mask[] | null>(null);
  const fitRef = useRef(1);
  // Each load gets a number; a result whose number is no longer current is dropped.
  const loadRun = useRef(0);
  const photoRef = useRef(photo);
  photoRef.current = photo;

  // ---- settings derived on every render
  useEffect(() => setLiveMasks(null), [photo.id]);
  const current = useMemo<DevelopSettings>(
    () => (liveMasks ? { ...photo.edits, masks: liveMasks } : photo.edits),
    [photo.edits, liveMasks],
  );
  const drawn = useMemo(() => drawnSettingsOf(current, before), [current, before]);
  const { rot, flipH, flipV } = drawn;
  const frameKey = JSON.stringify(photo.frame ?? null);
  const bounds = useMemo(() => fullSensorCrop(photo.frame, { rot, flipH, flipV }), [frameKey, rot, flipH, flipV]); // eslint-disable-line react-hooks/exhaustive-deps

  const tools = useViewTools({ photo, current, cropping, before, tool, setTool, bump, rendererRef, frame, onLive: setLiveMasks });
  const overlayOwns = cropping || tools.toolOn;

  // ---- 1. the renderer, once per view
  const mounted = useRef(false);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    mounted.current = true;
    if (!rendererRef.current) {
      try {
        rendererRef.current = new Renderer(canvas, frameInputs);
      } catch (err) {
        setError(messageOf(err));
        return;
      }
    }
    setReady(true);
    const box = boxRef.current;
    const watch = box && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => bump()) : null;
    if (box) watch?.observe(box);
    const onLost = () => setLost(true);
    const onRestored = () => {
      // The renderer rebuilt itself in its own handler, which ran first; a failed rebuild waits for the next restore.
      setLost(rendererRef.current?.lost ?? false);
      setRestored((n) => n + 1);
    };
    canvas.addEventListener("webglcontextlost", onLost);
    canvas.addEventListener("webglcontextrestored", onRestored);
    return () => {
      mounted.current = false;
      watch?.disconnect();
      canvas.removeEventListener("webglcontextlost", onLost);
      canvas.removeEventListener("webglcontextrestored", onRestored);
      // Pages hold only a few live WebGL contexts and drop the oldest first, which
      // would be the thumbnail renderer; a view that is gone frees its own. The
      // check runs later because a remount of the same view keeps its renderer.
      setTimeout(() => {
        const r = rendererRef.current;
        if (mounted.current || !r) return;
        rendererRef.current = null;
        r.gl.getExtension("WEBGL_lose_context")?.loseContext();
      }, 0);
    };
  }, [bump]);

  // ---- 2. loading, keyed by the path
  useEffect(() => {
    const r = rendererRef.current;
    if (!ready || !r) return;
    const run = ++loadRun.current;
    const path = photo.path;
    setLoading(true);
    setError(null);
    setZoom(FIT);
    setFull({ w: 0, h: 0, loaded: false });
    const fail = (err: unknown) => {
      if (run !== loadRun.current) return;
      r.clearSource();
      setPicturePath(null);
      setLoading(false);
      setError("This photo could not be opened: " + messageOf(err));
      bump();
    };
    loadSource(path, VIEW_EDGE).then((src) => {
      if (run !== loadRun.current) return release(src);
      // A picture the card cannot take fails like a file that cannot be read.
      try {
        r.setFrom(src);
      } catch (err) {
        release(src);
        return fail(err);
      }
      const fullW = src.fullW ?? r.picW;
      const fullH = src.fullH ?? r.picH;
      setFull({ w: fullW, h: fullH, loaded: r.picW >= fullW - 1 });
      setPicturePath(path);
      store.setOpened(photoRef.current.id, { rawMode: src.rawMode, width: fullW, height: fullH, hasLens: Boolean(src.lens), frame: src.frame });
      setLoading(false);
      bump();
    }, fail);
    return () => {
      // A new path (or the view going away) makes this run stale.
      if (loadRun.current === run) loadRun.current++;
    };
  }, [ready, photo.path, bump, restored]);

  // ---- 3. the full size, once per opening, when a zoom needs it
  useEffect(() => {
    const r = rendererRef.current;
    if (!r || !r.hasSource || !needsFullSize(zoom.scale, full, r.picW)) return;
    setFull((f) => ({ ...f, loaded: true }));
    const run = loadRun.current;
    loadSource(photo.path, r.maxSize).then(
      (src) => {
        if (run !== loadRun.current) return release(src);
        try {
          r.setFrom(src);
        } catch {
          // The larger picture did not fit; the first one stays on screen.
          return release(src);
        }
        bump();
      },
      () => undefined,
    );
  }, [zoom.scale, full, photo.path, bump]);

  // ---- 4. drawing, once per animation frame
  useEffect(() => {
    const id = requestAnimationFrame(() => {
      const r = rendererRef.current;
      const box = boxRef.current;
      const canvas = canvasRef.current;
      if (!r || !box || !canvas) return;
      const W = box.clientWidth;
      const H = box.clientHeight;
      const dpr = window.devicePixelRatio || 1;
      const cw = Math.round(W * dpr);
      const ch = Math.round(H * dpr);
      if (canvas.width !== cw || canvas.height !== ch) {
        canvas.width = cw;
        canvas.height = ch;
      }
      if (!r.hasSource) {
        r.draw(drawn, EMPTY);
        return;
      }
      const G = cropping ? { rot: drawn.rot, crop: bounds } : drawn;
      const U = outputSize(r.picW, r.picH, G);
      const F = full.w > 0 ? outputSize(full.w, full.h, G) : outputSize(r.picW, r.picH, G);
      const place = placePicture({ W, H, r: dpr, cropping, zoom, U, F });
      r.draw(drawn, { x: place.x * dpr, y: place.y * dpr, w: place.w * dpr, h: place.h * dpr }, cropping ? bounds : undefined, tools.shownMask);
      if (zoom.scale === null && !cropping && full.w > 0) {
        fitRef.current = fitScaleOf(place.w, dpr, outputSize(full.w, full.h, drawn));
      }
      setFrame((old) => (old.x === place.x && old.y === place.y && old.w === place.w && old.h === place.h ? old : place));
    });
    return () => cancelAnimationFrame(id);
  }, [drawn, zoom, cropping, redraw, bounds, tools.shownMask, full]);

  // ---- 8. the histogram, after 140 ms of quiet
  useEffect(() => {
    const t = setTimeout(() => {
      const r = rendererRef.current;
      onHistogram(r && r.hasSource && picturePath === photo.path ? r.histogram(drawn) : null);
    }, HISTOGRAM_DELAY_MS);
    return () => clearTimeout(t);
  }, [drawn, redraw, onHistogram, picturePath, photo.path]);

  // ---- 5. zoom and pan
  const dpr = typeof window !== "undefined" ? window.devicePixelRatio || 1 : 1;
  const fit = (): number => {
    const r = rendererRef.current;
    if (zoom.scale !== null) return fitRef.current;
    if (!r || full.w <= 0) return 1;
    return fitScaleOf(frame.w, dpr, outputSize(full.w, full.h, drawn));
  };
  const fitNow = fit();
  const hasSource = rendererRef.current?.hasSource ?? false;

  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ dist: number; scale: number; fit: number } | null>(null);
  const pan = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);

  const onWheel = (e: React.WheelEvent) => {
    if (cropping || !hasSource) return;
    setZoom((z) => wheelZoom(z, fitNow, e.deltaY));
  };
  const onDoubleClick = () => {
    if (cropping) return;
    setZoom((z) => toggleZoom(z));
  };
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (cropping) return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 2 && !overlayOwns && hasSource) {
      const [a, b] = [...pointers.current.values()];
      pinch.current = { dist: distance(a, b) || 1, scale: zoom.scale ?? fitNow, fit: fitNow };
      pan.current = null;
    } else if (zoom.scale !== null) {
      pan.current = { x: e.clientX, y: e.clientY, ox: zoom.x, oy: zoom.y };
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!pointers.current.has(e.pointerId)) return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    const p = pinch.current;
    if (p && pointers.current.size >= 2) {
      const [a, b] = [...pointers.current.values()];
      setZoom((z) => zoomTo(z, (p.scale * distance(a, b)) / p.dist, p.fit));
    } else if (pan.current) {
      const d = pan.current;
      setZoom((z) => (z.scale === null ? z : { ...z, x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y }));
    }
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
    if (pointers.current.size < 2) pinch.current = null;
    pan.current = null;
  };

  const cursor = overlayOwns ? "default" : zoom.scale === null ? "zoom-in" : "grab";
  const badge = photo.rawMode ? RAW_BADGES[photo.rawMode] : undefined;
  const showOverlays = frame.w > 0;

  return (
    <div
      ref={boxRef}
      className="relative min-h-0 flex-1 overflow-hidden bg-stage select-none"
      style={{ touchAction: "none", cursor }}
      onWheel={onWheel}
      onDoubleClick={onDoubleClick}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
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
