import { useRef } from "react";
import type { MouseEvent as ReactMouseEvent, PointerEvent as ReactPointerEvent } from "react";
import { sampleCurve } from "../develop";
import type { CurvePoint } from "../develop";
import { CURVE_COLOURS, addPoint, circleAt, curvePolyline, dragPoint, hitPoint, removePoint, toCurve } from "./curve-edit";
import type { CurveChannel } from "./curve-edit";

export interface CurveEditorProps {
  points: CurvePoint[];
  channel: CurveChannel;
  onChange: (points: CurvePoint[]) => void;
}

const SIZE = 200;
const GRID = [0.25, 0.5, 0.75].map((f) => f * SIZE);

/** One channel of the tone curve: press to add or pick a point, drag to shape, double-click to remove. */
export function CurveEditor({ points, channel, onChange }: CurveEditorProps) {
  const dragging = useRef<number | null>(null);
  // The list the last drag step produced, so moves between two renders build on it.
  const latest = useRef<CurvePoint[]>(points);
  latest.current = points;
  const colour = CURVE_COLOURS[channel];

  const at = (e: ReactPointerEvent<SVGSVGElement>): CurvePoint =>
    toCurve(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());

  const send = (next: CurvePoint[]) => {
    latest.current = next;
    onChange(next);
  };

  const onPointerDown = (e: ReactPointerEvent<SVGSVGElement>) => {
    const p = at(e);
    let hit = hitPoint(latest.current, p);
    if (hit < 0) {
      const added = addPoint(latest.current, p);
      hit = added.index;
      send(added.points);
    }
    dragging.current = hit;
    e.currentTarget.setPointerCapture(e.pointerId);
  };

  const onPointerMove = (e: ReactPointerEvent<SVGSVGElement>) => {
    const i = dragging.current;
    if (i === null || i >= latest.current.length) return;
    send(dragPoint(latest.current, i, at(e)));
  };

  const end = () => {
    dragging.current = null;
  };

  // The drawing holds the pointer capture, so the double-click arrives here, not
  // on the circle: find the circle under it by position.
  const onDoubleClick = (e: ReactMouseEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const i = circleAt(latest.current, e.clientX, e.clientY, box, SIZE);
    if (i < 0) return;
    e.stopPropagation();
    const next = removePoint(latest.current, i);
    if (next) send(next);
  };

  const line = curvePolyline(sampleCurve(points, 64), SIZE);
  return (
    <svg
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      role="img"
      aria-label="Tone curve"
      className="block aspect-square w-full rounded-md bg-ink-950"
      style={{ touchAction: "none" }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onDoubleClick={onDoubleClick}
    >
      {GRID.map((g) => (
        <g key={g}>
          <line x1={g} y1={0} x2={g} y2={SIZE} stroke="#024B7C" strokeWidth={1} />
          <line x1={0} y1={g} x2={SIZE} y2={g} stroke="#024B7C" strokeWidth={1} />
        </g>
      ))}
      <line x1={0} y1={SIZE} x2={SIZE} y2={0} stroke="#2F6C98" strokeDasharray="3 4" />
      <polyline points={line} fill="none" stroke={colour} strokeWidth={2} />
      {points.map((p, i) => (
        <circle
          key={i}
          cx={p[0] * SIZE}
          cy={(1 - p[1]) * SIZE}
          r={5}
          fill="#012B4A"
          stroke={colour}
          strokeWidth={2}
        />
      ))}
    </svg>
  );
}
