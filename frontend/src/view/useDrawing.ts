// Drawing the develop view once per animation frame: sizes the canvas to the
// stage, places the picture for the zoom and reports where it landed.

import { useEffect, useRef } from "react";
import type { Dispatch, RefObject, SetStateAction } from "react";
import { outputSize, type DevelopSettings, type Rect, type Renderer } from "../develop";
import { fitScaleOf, placePicture, type Zoom } from "./zoom";

export const EMPTY: Rect = { x: 0, y: 0, w: 0, h: 0 };

/**
 * Taking in a frame's new coverage rasters or sprites (a cut-out that has just
 * arrived) can take a good part of a second on a software renderer; when it
 * took longer than this, the frame that shows them is drawn at the next
 * animation frame, so that the page has a turn between the two.
 */
const PREPARE_ALONE_MS = 50;

export interface DrawingInput {
  rendererRef: { current: Renderer | null };
  boxRef: RefObject<HTMLDivElement | null>;
  canvasRef: RefObject<HTMLCanvasElement | null>;
  drawn: DevelopSettings;
  zoom: Zoom;
  cropping: boolean;
  redraw: number;
  bounds: Rect;
  shownMask: number;
  full: { w: number; h: number };
  setFrame: Dispatch<SetStateAction<Rect>>;
}

/** Draws on every change; the returned ref holds the Fit scale of the last fitted frame. */
export function useDrawing({ rendererRef, boxRef, canvasRef, drawn, zoom, cropping, redraw, bounds, shownMask, full, setFrame }: DrawingInput) {
  const fitRef = useRef(1);
  useEffect(() => {
    let prepared = false;
    let id = requestAnimationFrame(function frame() {
      const r = rendererRef.current;
      const box = boxRef.current;
      const canvas = canvasRef.current;
      if (!r || !box || !canvas) return;
      if (!prepared && r.hasSource) {
        prepared = true;
        const start = performance.now();
        r.prepare(drawn);
        if (performance.now() - start > PREPARE_ALONE_MS) {
          id = requestAnimationFrame(frame);
          return;
        }
      }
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
      r.draw(drawn, { x: place.x * dpr, y: place.y * dpr, w: place.w * dpr, h: place.h * dpr }, cropping ? bounds : undefined, shownMask);
      if (zoom.scale === null && !cropping && full.w > 0) {
        fitRef.current = fitScaleOf(place.w, dpr, outputSize(full.w, full.h, drawn));
      }
      setFrame((old) => (old.x === place.x && old.y === place.y && old.w === place.w && old.h === place.h ? old : place));
    });
    return () => cancelAnimationFrame(id);
  }, [drawn, zoom, cropping, redraw, bounds, shownMask, full]);
  return fitRef;
}
