// The cut-out dialog of an added object: the source photo with what is left out
// dimmed, where taps say what belongs to the object and what does not.

import { useEffect, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { baseThumb } from "../backend";
import { matteKey, peekMatte } from "../masks";
import type { Matte } from "../masks";
import type { PromptSet } from "../develop";
import { toast } from "../store";
import { SubjectTapControls, applyTap, ensureOne, samePrompts } from "../subject";
import { newToolState } from "../tools";
import type { ToolState } from "../tools";
import { Modal } from "../widgets";
import type { AddedObject } from "../develop";

export interface CutoutDialogProps {
  object: AddedObject;
  onChange: (q: PromptSet) => void;
  onClose: () => void;
}

export const OVERLAY_SIDE = 256;

/** The dimming over the source: what the matte leaves out, darkened, the object clear. */
export function cutoutOverlay(matte: Pick<Matte, "data" | "w" | "h">): Uint8ClampedArray<ArrayBuffer> {
  const px = new Uint8ClampedArray(OVERLAY_SIDE * OVERLAY_SIDE * 4);
  for (let r = 0; r < OVERLAY_SIDE; r++) {
    const mr = Math.min(matte.h - 1, Math.floor(((r + 0.5) / OVERLAY_SIDE) * matte.h));
    for (let c = 0; c < OVERLAY_SIDE; c++) {
      const mc = Math.min(matte.w - 1, Math.floor(((c + 0.5) / OVERLAY_SIDE) * matte.w));
      const v = matte.data[mr * matte.w + mc];
      px.set([10, 12, 30, Math.round((255 - v) * 0.78)], (r * OVERLAY_SIDE + c) * 4);
    }
  }
  return px;
}

/** The taps of a hand-made prompt set: keep (1) and remove (0) points; box corners are not shown. */
export function tapDots(q: PromptSet): { x: number; y: number; keep: boolean }[] {
  if (q.auto) return [];
  const out: { x: number; y: number; keep: boolean }[] = [];
  for (let i = 0; i + 2 < q.points.length; i += 3) {
    const label = q.points[i + 2];
    if (label === 1 || label === 0) out.push({ x: q.points[i], y: q.points[i + 1], keep: label === 1 });
  }
  return out;
}

const errorText = (err: unknown): string => {
  const message = (err as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" && message !== "" ? message : String(err);
};

export function CutoutDialog({ object, onChange, onClose }: CutoutDialogProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(true);
  const [tool, setTool] = useState<ToolState>(newToolState);
  const canvas = useRef<HTMLCanvasElement>(null);
  const key = matteKey(object.src, object.q);
  const latest = useRef(object);
  latest.current = object;

  useEffect(() => {
    let live = true;
    setUrl(null);
    baseThumb(object.src).then(
      (u) => {
        if (live) setUrl(u);
      },
      () => {
        if (live) toast("That photo could not be opened.");
      },
    );
    return () => {
      live = false;
    };
  }, [object.src]);

  const draw = (m: Matte | undefined) => {
    const ctx = canvas.current?.getContext("2d");
    if (!ctx || !m) return;
    ctx.putImageData(new ImageData(cutoutOverlay(m), OVERLAY_SIDE, OVERLAY_SIDE), 0, 0);
  };

  useEffect(() => {
    let live = true;
    setBusy(true);
    const o = latest.current;
    ensureOne(o.src, o.q).then(
      () => {
        if (!live) return;
        draw(peekMatte(key));
        setBusy(false);
      },
      (err: unknown) => {
        if (!live) return;
        toast("The object could not be found: " + errorText(err));
        setBusy(false);
      },
    );
    return () => {
      live = false;
    };
  }, [key]);

  // The canvas appears with the picture; paint the matte already in memory onto it.
  useEffect(() => {
    if (url) draw(peekMatte(key));
  }, [url]);

  const tap = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || busy) return;
    const r = e.currentTarget.getBoundingClientRect();
    const x = (e.clientX - r.left) / r.width;
    const y = (e.clientY - r.top) / r.height;
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return;
    setBusy(true);
    const keep = tool.erase === e.shiftKey;
    const o = latest.current;
    applyTap(o.src, o.q, x, y, keep).then(
      (q) => {
        // "Start over" or "let me choose" replaced the prompts meanwhile: this tap built on the old ones.
        if (latest.current.src !== o.src || !samePrompts(latest.current.q, o.q)) return;
        // The same prompts again keep the same matte: nothing more will end the busy state.
        if (matteKey(o.src, q) === matteKey(latest.current.src, latest.current.q)) setBusy(false);
        onChange(q);
      },
      (err: unknown) => {
        setBusy(false);
        toast("The subject model could not start: " + errorText(err));
      },
    );
  };

  return (
    <Modal
      title={"Cut-out of " + object.name}
      onClose={onClose}
      footer={
        <button type="button" className="btn btn-accent btn-sm" onClick={onClose}>
          Done
        </button>
      }
    >
      <div className="mb-3">
        <SubjectTapControls
          tool={tool}
          setTool={setTool}
          q={object.q}
          onReset={() => onChange({ auto: true, points: [] })}
          onManual={() => {
            onChange({ auto: false, points: [] });
            setTool((t) => ({ ...t, erase: false }));
          }}
        />
      </div>
      {url ? (
        <div className="flex justify-center">
          <div
            className="relative overflow-hidden rounded-md"
            role="img"
            aria-label="Tap the photo to correct the cut-out"
            style={{ cursor: busy ? "progress" : "crosshair", touchAction: "none" }}
            onPointerDown={tap}
          >
            <img src={url} alt="" draggable={false} className="block max-w-full" style={{ maxHeight: "52vh" }} />
            <canvas ref={canvas} width={OVERLAY_SIDE} height={OVERLAY_SIDE} className="pointer-events-none absolute inset-0 h-full w-full" />
            {tapDots(object.q).map((d, i) => (
              <span
                key={i}
                className="pointer-events-none absolute rounded-full border-2 border-white"
                style={{
                  left: `calc(${d.x * 100}% - 6px)`,
                  top: `calc(${d.y * 100}% - 6px)`,
                  width: 12,
                  height: 12,
                  background: d.keep ? "#10b981" : "#ef4444",
                }}
              />
            ))}
            {busy ? (
              <div className="pointer-events-none absolute inset-x-0 top-0 bg-black/60 px-2 py-1 text-center text-[11px] text-zinc-100">Finding the object…</div>
            ) : null}
          </div>
        </div>
      ) : (
        <div className="mx-auto flex items-center justify-center rounded-md bg-black/30 text-zinc-500" style={{ height: 192, width: 288 }}>
          Opening…
        </div>
      )}
      <p className="mt-2 text-[11px] text-zinc-500">The dimmed part is left out. The object in your photo follows each correction.</p>
    </Modal>
  );
}
