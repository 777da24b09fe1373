// Zoom and pan of the develop view by pointer: wheel, double click, pinch and
// drag, and the Fit scale the zoom figures count from.

import { useRef } from "react";
import type { Dispatch, PointerEvent as ReactPointerEvent, SetStateAction, WheelEvent } from "react";
import { outputSize, type DevelopSettings, type Rect, type Renderer } from "../develop";
import { distance, fitScaleOf, toggleZoom, wheelZoom, zoomTo, type Zoom } from "./zoom";

export interface PanZoomInput {
  zoom: Zoom;
  setZoom: Dispatch<SetStateAction<Zoom>>;
  cropping: boolean;
  /** A tool overlay or the crop owns the pointer. */
  overlayOwns: boolean;
  hasSource: boolean;
  rendererRef: { current: Renderer | null };
  /** The Fit scale the drawing measured at the last fitted frame. */
  fitRef: { current: number };
  frame: Rect;
  full: { w: number; h: number };
  drawn: DevelopSettings;
}

export function usePanZoom({ zoom, setZoom, cropping, overlayOwns, hasSource, rendererRef, fitRef, frame, full, drawn }: PanZoomInput) {
  const dpr = typeof window !== "undefined" ? window.devicePixelRatio || 1 : 1;
  const fit = (): number => {
    const r = rendererRef.current;
    if (zoom.scale !== null) return fitRef.current;
    if (!r || full.w <= 0) return 1;
    return fitScaleOf(frame.w, dpr, outputSize(full.w, full.h, drawn));
  };
  const fitNow = fit();

  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ dist: number; scale: number; fit: number } | null>(null);
  const pan = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);

  const onWheel = (e: WheelEvent) => {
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

  return { fitNow, handlers: { onWheel, onDoubleClick, onPointerDown, onPointerMove, onPointerUp, onPointerCancel: onPointerUp } };
}
