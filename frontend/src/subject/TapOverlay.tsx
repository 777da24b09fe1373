// A transparent layer over the photo that turns taps into subject prompts and
// shows the taps made so far.

import { useEffect, useRef, useState, type PointerEvent } from "react";
import type { DevelopSettings, Rect } from "../develop";
import type { PromptSet } from "../develop";
import { errorText } from "../base";
import { toast, type Photo } from "../store";
import { applyTap } from "./prompts";
import { MODEL_FAILED, OUTSIDE_PICTURE, decideTap, pictureSize, samePrompts, tapDots } from "./taps";

export interface TapOverlayProps {
  photo: Photo;
  settings: DevelopSettings;
  frame: Rect;
  q: PromptSet;
  remove: boolean;
  busy: boolean;
  onChange: (q: PromptSet) => void;
  /** Told when a tap's prompts start and stop being worked out (the first tap of a photo runs the models). */
  onWorking?: (working: boolean) => void;
}

export function TapOverlay({ photo, settings, frame, q, remove, busy, onChange, onWorking }: TapOverlayProps) {
  const [W, H] = pictureSize(photo);
  // A tap builds on the prompts as they stand; one that arrives while an earlier
  // tap's prompts are still being worked out would drop that tap, so it is ignored.
  const working = useRef(false);
  const [pending, setPending] = useState(false);
  // The photo the overlay belongs to now: prompts worked out for another are dropped.
  const current = useRef(photo.id);
  useEffect(() => {
    current.current = photo.id;
    return () => {
      current.current = "";
    };
  }, [photo.id]);
  // The prompts as they stand now: a tap worked out from prompts that "Start over"
  // or "let me choose" has replaced meanwhile is dropped, not laid over them.
  const shown = useRef(q);
  shown.current = q;

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const decision = decideTap(
      { button: e.button, alt: e.altKey, shift: e.shiftKey, x: e.clientX - box.left, y: e.clientY - box.top },
      { busy: busy || working.current, remove, frame, settings, W, H },
    );
    if (decision.kind === "pass") return;
    e.stopPropagation();
    e.preventDefault();
    if (decision.kind === "outside") toast(OUTSIDE_PICTURE);
    if (decision.kind !== "tap") return;
    const id = photo.id;
    const base = q;
    working.current = true;
    setPending(true);
    onWorking?.(true);
    applyTap(photo.path, q, decision.x, decision.y, decision.keep)
      .then(
        (next) => {
          if (current.current === id && samePrompts(shown.current, base)) onChange(next);
        },
        (err) => {
          if (current.current === id) toast(MODEL_FAILED + errorText(err));
        },
      )
      .finally(() => {
        working.current = false;
        setPending(false);
        onWorking?.(false);
      });
  };

  return (
    <div
      className="absolute inset-0"
      style={{ touchAction: "none", cursor: busy || pending ? "progress" : "crosshair" }}
      role="application"
      aria-label="Tap the photo to correct the cut-out"
      onPointerDown={onPointerDown}
      onDoubleClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
      }}
    >
      {tapDots(q, settings, frame, W, H).map((d, i) => (
        <span
          key={i}
          className="pointer-events-none absolute h-3 w-3 rounded-full border-2 border-white"
          style={{
            left: d.x - 6,
            top: d.y - 6,
            background: d.keep ? "#10b981" : "#ef4444",
            boxShadow: "0 0 0 1px rgba(0, 0, 0, 0.7)",
          }}
        />
      ))}
    </div>
  );
}
