import { useEffect, useRef } from "react";
import type { MouseEvent } from "react";
import { selectOnly, selectRange, toggleSelect, useStore, visiblePhotos } from "../store";
import { FlagBadges, LazyThumb } from "../library";
import { Stars } from "../widgets";

export function stripClick(e: Pick<MouseEvent, "shiftKey" | "ctrlKey" | "metaKey">, id: string): void {
  if (e.shiftKey) selectRange(id);
  else if (e.ctrlKey || e.metaKey) toggleSelect(id);
  else selectOnly(id);
}

/** The library's visible photos in one sideways-scrolling row under the develop view. */
export function Filmstrip() {
  const photos = useStore(visiblePhotos);
  const activeId = useStore((s) => s.activeId);
  const selected = useStore((s) => s.selected);
  const strip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (activeId === null) return;
    const el = strip.current?.querySelector(`[data-id="${CSS.escape(activeId)}"]`);
    el?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [activeId]);

  // A plain mouse wheel scrolls the strip sideways; with Shift the web view's
  // own sideways scrolling applies. Registered directly so it may be cancelled.
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.shiftKey || e.deltaY === 0) return;
      el.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  return (
    <div ref={strip} className="scroll flex gap-1.5 overflow-x-auto overflow-y-hidden border-t border-white/10 bg-stage-800 px-2 py-1.5">
      {photos.map((p) => {
        // Photos are judged against the stage's neutral dark, not the panels' blue.
        const look =
          p.id === activeId
            ? "border-accent bg-stage-700"
            : selected.includes(p.id)
              ? "border-white/45 bg-stage-700"
              : "border-transparent bg-stage hover:bg-stage-700";
        return (
          <button
            key={p.id}
            type="button"
            data-id={p.id}
            title={p.name}
            className={"shrink-0 rounded-md border p-1 transition " + look}
            onClick={(e) => stripClick(e, p.id)}
          >
            <LazyThumb photo={p} className="h-14 w-20 rounded bg-black/20" />
            <span className="mt-0.5 flex items-center justify-between gap-1">
              <Stars value={p.rating} size={9} />
              <span className="flex items-center gap-0.5">
                <FlagBadges photo={p} />
              </span>
            </span>
          </button>
        );
      })}
    </div>
  );
}
