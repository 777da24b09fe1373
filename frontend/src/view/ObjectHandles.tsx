// The placement handles of the selected added object, drawn over the photo in
// the develop view: drag inside to move it, a corner to size it, the round knob
// to turn it. Other objects that are on show as dashed outlines to pick them.

import { useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import type { Rect, DevelopSettings } from "../develop";
import { picToView, viewToPic } from "../masks";
import { edit } from "../store";
import type { Photo } from "../store";
import type { ToolState } from "../tools";
import {
  peekSprite, spriteKey, dragEdit, objectIdOf, objectTool, pictureSize, withChanged,
} from "../objects";
import type { Drag, DragKind } from "../objects";
import type { AddedObject } from "../develop";
import { objectCorners } from "../develop";

export interface ObjectHandlesProps {
  photo: Photo;
  settings: DevelopSettings;
  frame: Rect;
  tool: ToolState;
  setTool: (tool: ToolState) => void;
}

const KNOB = 18;
const KNOB_GAP = 26;
const CORNER = 14;

/** The sprite size an object is outlined with: a square until it has a sprite with pixels. */
export function spriteSize(o: AddedObject): [number, number] {
  const s = peekSprite(spriteKey(o));
  return s && !s.empty ? [s.w, s.h] : [1, 1];
}

/** The turn knob's centre: KNOB_GAP pixels beyond the top edge's middle, away from the centre. */
export function knobAt(corners: readonly [number, number][]): { top: [number, number]; knob: [number, number] } {
  const top: [number, number] = [(corners[0][0] + corners[1][0]) / 2, (corners[0][1] + corners[1][1]) / 2];
  const cx = (corners[0][0] + corners[2][0]) / 2;
  const cy = (corners[0][1] + corners[2][1]) / 2;
  const len = Math.hypot(top[0] - cx, top[1] - cy);
  const [ux, uy] = len > 0 ? [(top[0] - cx) / len, (top[1] - cy) / len] : [0, -1];
  return { top, knob: [top[0] + ux * KNOB_GAP, top[1] + uy * KNOB_GAP] };
}

const points = (pts: readonly [number, number][]) => pts.map((p) => `${p[0]},${p[1]}`).join(" ");

export function ObjectHandles({ photo, settings, frame, tool, setTool }: ObjectHandlesProps) {
  const box = useRef<SVGSVGElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const id = objectIdOf(tool);
  const list = settings.objects ?? [];
  const selected = list.find((o) => o.id === id);
  if (!selected || !(frame.w > 0)) return null;

  const [W, H] = pictureSize(photo);
  const toScreen = (p: [number, number]): [number, number] => {
    const [vx, vy] = picToView(p[0], p[1], settings, W, H);
    return [frame.x + vx * frame.w, frame.y + vy * frame.h];
  };
  const toPicture = (e: { clientX: number; clientY: number }): [number, number] => {
    const r = box.current!.getBoundingClientRect();
    return viewToPic((e.clientX - r.left - frame.x) / frame.w, (e.clientY - r.top - frame.y) / frame.h, settings, W, H);
  };
  const outline = (o: AddedObject) => {
    const [sw, sh] = spriteSize(o);
    return objectCorners(o, sw, sh, W, H).map(toScreen);
  };

  const start = (kind: DragKind) => (e: ReactPointerEvent<SVGElement>) => {
    if (e.button !== 0 || e.altKey) return;
    e.stopPropagation();
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const [px, py] = toPicture(e);
    setDrag({ kind, dx: px - selected.x, dy: py - selected.y });
  };
  const move = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (!drag) return;
    const [px, py] = toPicture(e);
    const [sw, sh] = spriteSize(selected);
    const { patch, label } = dragEdit(drag, selected, px, py, W, H, sw, sh);
    edit(photo.id, { objects: withChanged(photo.edits.objects ?? list, selected.id, patch) }, label);
  };
  const end = () => setDrag(null);
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

  const corners = outline(selected);
  const { top, knob } = knobAt(corners);

  return (
    <svg
      ref={box}
      className="absolute inset-0 h-full w-full"
      style={{ pointerEvents: "none", touchAction: "none" }}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onDoubleClick={stop}
    >
      {list
        .filter((o) => o.on && o.id !== selected.id)
        .map((o) => (
          <polygon
            key={o.id}
            points={points(outline(o))}
            fill="transparent"
            stroke="rgba(255,255,255,0.35)"
            strokeDasharray="4 4"
            style={{ pointerEvents: "all", cursor: "pointer" }}
            onPointerDown={(e) => {
              if (e.button !== 0 || e.altKey) return;
              e.stopPropagation();
              setTool(objectTool(tool, o.id));
            }}
          >
            <title>{o.name}</title>
          </polygon>
        ))}
      <polygon points={points(corners)} fill="none" stroke="rgba(0,0,0,0.55)" strokeWidth={3} />
      <polygon
        points={points(corners)}
        fill="transparent"
        stroke="#fff"
        strokeWidth={1.25}
        style={{ pointerEvents: "all", cursor: "move" }}
        onPointerDown={start("move")}
      >
        <title>{"Drag to move " + selected.name}</title>
      </polygon>
      <line x1={top[0]} y1={top[1]} x2={knob[0]} y2={knob[1]} stroke="#fff" strokeWidth={1.25} />
      <circle
        cx={knob[0]}
        cy={knob[1]}
        r={KNOB / 2}
        fill="var(--color-accent)"
        stroke="#fff"
        strokeWidth={2}
        role="slider"
        aria-label="Turn object"
        aria-valuenow={selected.angle}
        aria-valuemin={-180}
        aria-valuemax={180}
        style={{ pointerEvents: "all", cursor: "grab" }}
        onPointerDown={start("turn")}
      >
        <title>Drag to turn</title>
      </circle>
      {corners.map((c, i) => (
        <rect
          key={i}
          x={c[0] - CORNER / 2}
          y={c[1] - CORNER / 2}
          width={CORNER}
          height={CORNER}
          fill="var(--color-ink-950)"
          stroke="#fff"
          strokeWidth={2}
          role="slider"
          aria-label="Object size"
          aria-valuenow={Math.round(selected.size * 100)}
          aria-valuemin={1}
          aria-valuemax={300}
          style={{ pointerEvents: "all", cursor: i % 2 === 0 ? "nwse-resize" : "nesw-resize" }}
          onPointerDown={start("size")}
        >
          <title>Drag to size</title>
        </rect>
      ))}
    </svg>
  );
}
