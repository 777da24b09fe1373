// The crop tool over the photo: dimmed surroundings, the camera's framing, the
// crop rectangle with its thirds and four corner handles.

import { useRef } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import type { Rect } from "../develop";
import { dragCrop, type CropMode } from "./crop";

export interface CropOverlayProps {
  /** Where the view drew the bounds crop, in CSS pixels. */
  frame: Rect;
  /** The bounds crop, in crop units. */
  bounds: Rect;
  crop: Rect;
  aspect: number | null;
  onChange: (crop: Rect) => void;
}

const CORNERS = ["nw", "ne", "sw", "se"] as const;
// The handles are placed inside the rectangle's 1 px border, so half their 20 px
// and that border put their centres on the rectangle's outer corners.
const HANDLE_OFFSET = -(20 / 2 + 1);

/** The crop's rectangle on screen, in CSS pixels. */
export function cropOnScreen(frame: Rect, bounds: Rect, crop: Rect): Rect {
  const kx = frame.w / bounds.w;
  const ky = frame.h / bounds.h;
  return { x: frame.x + (crop.x - bounds.x) * kx, y: frame.y + (crop.y - bounds.y) * ky, w: crop.w * kx, h: crop.h * ky };
}

export function CropOverlay({ frame, bounds, crop, aspect, onChange }: CropOverlayProps) {
  const kx = frame.w / bounds.w;
  const ky = frame.h / bounds.h;
  const drag = useRef<{ mode: CropMode; x: number; y: number; start: Rect; id: number } | null>(null);
  const box = cropOnScreen(frame, bounds, crop);
  const framing = bounds.w > 1.0005 || bounds.h > 1.0005;

  const start = (mode: CropMode) => (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    drag.current = { mode, x: e.clientX, y: e.clientY, start: { ...crop }, id: e.pointerId };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const move = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    e.stopPropagation();
    const du = (e.clientX - d.x) / kx;
    const dv = (e.clientY - d.y) / ky;
    onChange(dragCrop({ mode: d.mode, start: d.start, du, dv, bounds, aspect, kx, ky }));
  };
  const end = (e: ReactPointerEvent<HTMLElement>) => {
    if (drag.current?.id === e.pointerId) drag.current = null;
  };
  const handlers = { onPointerMove: move, onPointerUp: end, onPointerCancel: end };

  return (
    <div className="pointer-events-none absolute inset-0" data-testid="crop-overlay">
      {framing ? (
        <div
          role="img"
          aria-label="The camera's framing"
          className="pointer-events-none absolute border border-dashed border-white/45"
          style={{ left: frame.x - bounds.x * kx, top: frame.y - bounds.y * ky, width: kx, height: ky }}
        />
      ) : null}
      <div
        className="pointer-events-auto absolute border border-white/90"
        style={{ left: box.x, top: box.y, width: box.w, height: box.h, cursor: "move", boxShadow: "0 0 0 9999px rgba(0,0,0,0.62)" }}
        onPointerDown={start("move")}
        onDoubleClick={(e) => e.stopPropagation()}
        {...handlers}
      >
        {[1, 2].map((i) => (
          <div key={"v" + i} className="pointer-events-none absolute top-0 bottom-0 w-px bg-white/35" style={{ left: (i * 100) / 3 + "%" }} />
        ))}
        {[1, 2].map((i) => (
          <div key={"h" + i} className="pointer-events-none absolute right-0 left-0 h-px bg-white/35" style={{ top: (i * 100) / 3 + "%" }} />
        ))}
        {CORNERS.map((c) => (
          <div
            key={c}
            role="slider"
            aria-label={"Crop corner " + c}
            className="pointer-events-auto absolute h-5 w-5 rounded-sm border-2 border-white bg-ink-950"
            style={{
              left: c[1] === "w" ? HANDLE_OFFSET : undefined,
              right: c[1] === "e" ? HANDLE_OFFSET : undefined,
              top: c[0] === "n" ? HANDLE_OFFSET : undefined,
              bottom: c[0] === "s" ? HANDLE_OFFSET : undefined,
              cursor: c === "nw" || c === "se" ? "nwse-resize" : "nesw-resize",
            }}
            onPointerDown={start(c)}
            {...handlers}
          />
        ))}
      </div>
    </div>
  );
}
