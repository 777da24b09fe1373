import { useEffect, useRef, useState } from "react";
import { isNotWanted } from "../base";
import { DEVICE_RESET } from "../develop";
import { thumbFor, whenDeviceBack } from "../export";
import type { Photo } from "../store";

export interface LazyThumbProps {
  photo: Pick<Photo, "id" | "path" | "name" | "edits">;
  className?: string;
}

/**
 * The nearest ancestor that scrolls, or null for the page. A box inside a
 * scrolling grid or strip is clipped by it, so the 300 px margin must be
 * measured around that box, not around the window.
 */
export function scrollingAncestor(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll|overlay)/.test(s.overflowY + " " + s.overflowX)) return p;
  }
  return null;
}

/** A photo's thumbnail, asked for only once its box comes within 300 px of the screen. */
export function LazyThumb({ photo, className = "" }: LazyThumbProps) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  // Counts graphics device resets waited out: a thumbnail that failed for one is asked for again.
  const [retry, setRetry] = useState(0);
  const shown = useRef(false);
  const editsText = JSON.stringify(photo.edits);

  useEffect(() => {
    const el = box.current;
    if (!el || near) return;
    if (typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          io.disconnect();
        }
      },
      { root: scrollingAncestor(el), rootMargin: "300px" },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [near]);

  useEffect(() => {
    if (!near) return;
    let wanted = true;
    let stopWaiting = () => {};
    const timer = setTimeout(
      () => {
        thumbFor(photo, () => wanted).then(
          (u) => {
            if (!wanted) return;
            shown.current = true;
            setUrl(u);
            setFailed(false);
          },
          (err: unknown) => {
            if (!wanted) return;
            // Another tile of the photo let go of the drawing just as this one asked for it.
            if (isNotWanted(err)) setRetry((n) => n + 1);
            // The photo is readable; the graphics device was reset under it.
            else if (err instanceof Error && err.message === DEVICE_RESET) stopWaiting = whenDeviceBack(() => setRetry((n) => n + 1));
            else setFailed(true);
          },
        );
      },
      shown.current ? 250 : 0,
    );
    return () => {
      wanted = false;
      clearTimeout(timer);
      stopWaiting();
    };
    // The photo is read through its path and edits text, the keys of a new thumbnail.
  }, [near, photo.path, editsText, retry]);

  return (
    <div ref={box} className={"flex items-center justify-center overflow-hidden " + className}>
      {url ? (
        <img
          src={url}
          alt={photo.name}
          draggable={false}
          className="h-full w-full object-contain drop-shadow-[0_2px_10px_rgba(0,0,0,.5)]"
        />
      ) : (
        <span className="text-[11px] text-zinc-500">{failed ? "Cannot read" : "…"}</span>
      )}
    </div>
  );
}
