// The develop view's renderer: made once per view on its canvas, redrawn when
// the stage is resized, and watched through graphics device losses.

import { useEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import { errorText as messageOf } from "../base";
import { Renderer } from "../develop";
import { frameInputs } from "../objects";

export interface RendererState {
  /** The renderer is in rendererRef and may be loaded. */
  ready: boolean;
  /** Why no renderer could be made on this canvas. */
  failed: string | null;
  /** The device is gone: the canvas keeps its last frame, which must not pass for the live picture. */
  lost: boolean;
  /** Counts graphics device resets survived: each one empties the renderer, so the photo is loaded again. */
  restored: number;
}

export function useRenderer(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  boxRef: RefObject<HTMLDivElement | null>,
  rendererRef: { current: Renderer | null },
  bump: () => void,
): RendererState {
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const [restored, setRestored] = useState(0);
  const [lost, setLost] = useState(false);
  const mounted = useRef(false);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    mounted.current = true;
    if (!rendererRef.current) {
      try {
        rendererRef.current = new Renderer(canvas, frameInputs);
      } catch (err) {
        setFailed(messageOf(err));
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
  return { ready, failed, lost, restored };
}
