// The selected mask part on the photo: gradient and oval dots with their guide
// lines, the brush's painting surface and ring, the picker's click surface.

import { useEffect, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";
import type { DevelopSettings } from "../develop";
import { edit, photoById } from "../store";
import type { Photo } from "../store";
import { TapOverlay, landMasks } from "../subject";
import type { ToolState } from "../tools";
import { dialogOpen } from "../widgets";
import {
  bracketSize, extendStroke, gradientDots, gradientGuides, mapper, moveGradient, moveOval, newStroke, ovalDots,
  ovalOutline, pointSpacing, ringRadius, strokeLabel, tapLabel, withStrokes, pictureSize, selectedPart,
  setPartShape,
} from "../masks";
import type { Dot, Mapper, Pt, ViewFrame } from "../masks";
import type { Mask, PromptSet, Shape, Stroke } from "../develop";

export { pickFromPhoto } from "./picker";

export interface MaskHandlesProps {
  photo: Photo;
  settings: DevelopSettings;
  frame: ViewFrame;
  tool: ToolState;
  setTool: (t: ToolState) => void;
  busy: boolean;
  onLive: (masks: Mask[] | null) => void;
  onPick: (x: number, y: number) => void;
}

/** A field where "[" and "]" are text; sliders and boxes keep the brush keys. */
function typingInto(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  if (el.isContentEditable || el.tagName === "TEXTAREA") return true;
  if (el.tagName !== "INPUT") return false;
  return !["range", "checkbox", "radio", "button"].includes((el as HTMLInputElement).type);
}

interface Painting {
  stroke: Stroke;
  base: Stroke[];
  last: Pt;
  pointer: number;
}

/** The stored masks of the photo as the store holds them now, so quick successive moves build on each other. */
function storedMasks(photo: Photo): Mask[] {
  return (photoById(photo.id) ?? photo).edits.masks ?? [];
}

export function MaskHandles(props: MaskHandlesProps) {
  const { photo, settings, frame, tool, setTool, busy, onLive, onPick } = props;
  const boxRef = useRef<HTMLDivElement>(null);
  const painting = useRef<Painting | null>(null);
  const [ring, setRing] = useState<Pt | null>(null);
  const activeDot = useRef<{ key: string; pointer: number } | null>(null);
  const latest = useRef({ tool, setTool, onLive });
  latest.current = { tool, setTool, onLive };

  const sel = selectedPart(settings.masks ?? [], tool);
  const kind = sel?.part?.shape.type;
  const shown = !!sel && !!sel.part && frame.w > 0;
  const [W, H] = pictureSize(photo);
  const m = mapper(settings, W, H, frame);

  // A stroke whose handles go away (tool cleared, cropping, another photo or part) is dropped.
  const partKey = shown ? `${photo.id}|${sel.mask.id}|${sel.index}|${kind}` : "";
  useEffect(
    () => () => {
      if (painting.current) {
        painting.current = null;
        latest.current.onLive(null);
      }
    },
    [partKey],
  );

  // "[" and "]" size the brush while a brush part is on the photo.
  const brushOn = shown && kind === "brush";
  useEffect(() => {
    if (!brushOn) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "[" && e.key !== "]") return;
      if (typingInto(e.target) || dialogOpen()) return;
      e.preventDefault();
      const t = latest.current.tool;
      latest.current.setTool({ ...t, size: bracketSize(t.size, e.key) });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [brushOn]);

  if (!shown || !sel || !sel.part) return null;
  const mask = sel.mask;
  const index = sel.index;
  const shape = sel.part.shape;

  const local = (e: { clientX: number; clientY: number }): Pt => {
    const r = boxRef.current?.getBoundingClientRect();
    return [e.clientX - (r?.left ?? 0), e.clientY - (r?.top ?? 0)];
  };
  const editShape = (next: Shape, label: string) => {
    edit(photo.id, { masks: setPartShape(storedMasks(photo), mask.id, index, next) }, label);
  };
  const tapBase = storedMasks(photo);
  const currentShape = (): Shape | undefined => storedMasks(photo).find((x) => x.id === mask.id)?.parts[index]?.shape;

  let body: ReactNode = null;
  if (shape.type === "linear" || shape.type === "radial") {
    const onDrag = (key: string, p: Pt) => {
      const s = currentShape();
      if (s?.type === "linear") editShape(moveGradient(s, key, p), "Move gradient");
      else if (s?.type === "radial") {
        const [next, label] = moveOval(s, key, p, m.kx, m.ky);
        editShape(next, label);
      }
    };
    const dots = shape.type === "linear" ? gradientDots(shape) : ovalDots(shape, m.kx, m.ky);
    body = (
      <>
        <svg className="pointer-events-none absolute inset-0 h-full w-full overflow-hidden">
          {shape.type === "linear"
            ? gradientGuides(shape, m.kx, m.ky).map((g, i) => <GuideLine key={i} a={m.toScreen(...g.a)} b={m.toScreen(...g.b)} dashed={g.dashed} />)
            : <Outline points={ovalOutline(shape, m.kx, m.ky).map((p) => m.toScreen(...p))} />}
        </svg>
        {dots.map((d) => (
          <HandleDot
            key={d.key}
            dot={d}
            at={m.toScreen(...d.at)}
            onPress={(pointer) => (activeDot.current = { key: d.key, pointer })}
            onMove={(e) => {
              const a = activeDot.current;
              if (a && a.key === d.key && a.pointer === e.pointerId) onDrag(d.key, m.toPicture(...local(e)));
            }}
            onRelease={() => (activeDot.current = null)}
          />
        ))}
      </>
    );
  } else if (shape.type === "brush") {
    body = <BrushSurface m={m} mask={mask} index={index} photo={photo} tool={tool} onLive={onLive} painting={painting} local={local} ring={ring} setRing={setRing} />;
  } else if ((shape.type === "luma" || shape.type === "colour") && tool.pick) {
    body = (
      <div
        className="pointer-events-auto absolute inset-0"
        style={{ cursor: "crosshair" }}
        aria-label="Click the photo to pick"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          const [px, py] = local(e);
          const x = (px - frame.x) / frame.w;
          const y = (py - frame.y) / frame.h;
          if (x >= 0 && x <= 1 && y >= 0 && y <= 1) onPick(x, y);
        }}
        onDoubleClick={(e) => e.stopPropagation()}
      />
    );
  } else if (shape.type === "subject") {
    body = (
      <div className="pointer-events-auto absolute inset-0">
        <TapOverlay
          photo={photo}
          settings={settings}
          frame={frame}
          q={shape}
          remove={tool.erase}
          busy={busy}
          onChange={(q: PromptSet) => {
            // The tap's prompts land after a model run: the part may have moved or changed meanwhile.
            landMasks(photo.id, tapBase, setPartShape(tapBase, mask.id, index, { type: "subject", auto: q.auto, points: q.points }), tapLabel(q.points));
          }}
        />
      </div>
    );
  }

  if (!body) return null;
  return (
    <div ref={boxRef} className="pointer-events-none absolute inset-0 overflow-hidden">
      {body}
    </div>
  );
}

function GuideLine({ a, b, dashed }: { a: Pt; b: Pt; dashed: boolean }) {
  return (
    <>
      <line x1={a[0]} y1={a[1]} x2={b[0]} y2={b[1]} stroke="rgba(0,0,0,0.55)" strokeWidth={3} />
      <line x1={a[0]} y1={a[1]} x2={b[0]} y2={b[1]} stroke="#fff" strokeWidth={1.25} strokeDasharray={dashed ? "6 5" : undefined} />
    </>
  );
}

function Outline({ points }: { points: Pt[] }) {
  const d = points.map((p, i) => (i === 0 ? "M" : "L") + p[0].toFixed(1) + " " + p[1].toFixed(1)).join(" ");
  return (
    <>
      <path d={d} fill="none" stroke="rgba(0,0,0,0.55)" strokeWidth={3} />
      <path d={d} fill="none" stroke="#fff" strokeWidth={1.25} />
    </>
  );
}

interface DotProps {
  dot: Dot;
  at: Pt;
  onPress: (pointer: number) => void;
  onMove: (e: ReactPointerEvent<HTMLDivElement>) => void;
  onRelease: () => void;
}

function HandleDot({ dot, at, onPress, onMove, onRelease }: DotProps) {
  const size = dot.large ? 18 : 14;
  return (
    <div
      role="slider"
      aria-label={dot.label}
      title={dot.label}
      className="pointer-events-auto absolute rounded-full"
      style={{
        left: at[0] - size / 2,
        top: at[1] - size / 2,
        width: size,
        height: size,
        cursor: "grab",
        background: dot.large ? "var(--color-accent)" : "#18181b",
        border: "2px solid #fff",
        boxShadow: "0 0 0 1px rgba(0,0,0,0.6)",
        touchAction: "none",
      }}
      onPointerDown={(e) => {
        e.stopPropagation();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        onPress(e.pointerId);
      }}
      onPointerMove={onMove}
      onPointerUp={onRelease}
      onPointerCancel={onRelease}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}

interface BrushProps {
  m: Mapper;
  mask: Mask;
  index: number;
  photo: Photo;
  tool: ToolState;
  onLive: (masks: Mask[] | null) => void;
  painting: { current: Painting | null };
  local: (e: { clientX: number; clientY: number }) => Pt;
  ring: Pt | null;
  setRing: (p: Pt | null) => void;
}

function BrushSurface({ m, mask, index, photo, tool, onLive, painting, local, ring, setRing }: BrushProps) {
  const D = ringRadius(m, tool.size);
  const live = (p: Painting) => withStrokes(storedMasks(photo), mask.id, index, [...p.base, p.stroke]);
  const end = () => {
    const p = painting.current;
    if (!p) return;
    painting.current = null;
    const strokes = [...p.base, p.stroke];
    edit(photo.id, { masks: withStrokes(storedMasks(photo), mask.id, index, strokes) }, strokeLabel(p.stroke.erase, p.base.length));
    onLive(null);
  };
  return (
    <div
      className="pointer-events-auto absolute inset-0"
      style={{ cursor: "crosshair", touchAction: "none" }}
      aria-label="Paint the mask here"
      onPointerDown={(e) => {
        if (e.button !== 0 || e.altKey) return;
        e.stopPropagation();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        const pos = local(e);
        const part = storedMasks(photo).find((x) => x.id === mask.id)?.parts[index]?.shape;
        const base = part?.type === "brush" && Array.isArray(part.strokes) ? part.strokes : [];
        const p: Painting = { stroke: newStroke(tool, m.toPicture(...pos)), base, last: pos, pointer: e.pointerId };
        painting.current = p;
        setRing(pos);
        onLive(live(p));
      }}
      onPointerMove={(e) => {
        const pos = local(e);
        setRing(pos);
        const p = painting.current;
        if (!p || p.pointer !== e.pointerId) return;
        if (Math.hypot(pos[0] - p.last[0], pos[1] - p.last[1]) < pointSpacing(D)) return;
        const next = { ...p, stroke: extendStroke(p.stroke, m.toPicture(...pos)), last: pos };
        painting.current = next;
        onLive(live(next));
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onPointerLeave={() => setRing(null)}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {ring ? (
        <svg className="pointer-events-none absolute inset-0 h-full w-full overflow-hidden">
          <circle cx={ring[0]} cy={ring[1]} r={D + 1} fill="none" stroke="rgba(0,0,0,0.5)" strokeWidth={1} />
          <circle cx={ring[0]} cy={ring[1]} r={D} fill="none" stroke="#fff" strokeWidth={1.5} />
          {tool.feather > 0.02 ? (
            <circle cx={ring[0]} cy={ring[1]} r={D * (1 - tool.feather)} fill="none" stroke="rgba(255,255,255,0.6)" strokeWidth={1} strokeDasharray="4 4" />
          ) : null}
        </svg>
      ) : null}
    </div>
  );
}
