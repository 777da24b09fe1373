import { useEffect, useLayoutEffect, useRef } from "react";
import type { MouseEvent } from "react";
import { selectOnly, selectRange, toggleSelect, useStore, visiblePhotos } from "../store";
import { FlagBadges, LazyThumb, rowsShown, scrollToShow, useScrollArea } from "../library";
import type { GridLayout } from "../library";
import { Stars } from "../widgets";

export function stripClick(e: Pick<MouseEvent, "shiftKey" | "ctrlKey" | "metaKey">, id: string): void {
  if (e.shiftKey) selectRange(id);
  else if (e.ctrlKey || e.metaKey) toggleSelect(id);
  else selectOnly(id);
}

/** Padding of the strip before its first button (its px-2). */
const STRIP_PAD = 8;
/** Buttons drawn beyond each edge of the strip, so a quick wheel shows no gap. */
export const STRIP_AROUND = 8;
/** A button's width and the distance from one button to the next until the strip has measured them (5 rem boxes at 16 px). */
const FIRST_GUESS = { button: 90, pitch: 96 };

interface StripView {
  /** How far the buttons' row is scrolled, and the width it is seen through. */
  left: number;
  width: number;
  button: number;
  pitch: number;
}

/** The buttons' width and pitch as the page lays them out, from a button on the strip. */
function measureButtons(scroller: HTMLElement): { button: number; pitch: number } {
  const track = scroller.firstElementChild;
  const b = track?.querySelector("button");
  const button = b?.getBoundingClientRect().width ?? 0;
  if (!track || button <= 0) return FIRST_GUESS;
  return { button, pitch: button + (parseFloat(getComputedStyle(track).columnGap) || 0) };
}

/** The strip's buttons as a grid of one column lying on its side, for the grid's row arithmetic. */
const stripLayout = (count: number, v: Pick<StripView, "button" | "pitch">): GridLayout => ({
  columns: 1,
  rows: count,
  pitch: v.pitch,
  tileHeight: v.button,
});

const readStrip = (el: HTMLElement): StripView => ({ left: el.scrollLeft - STRIP_PAD, width: el.clientWidth, ...measureButtons(el) });
const sameStrip = (a: StripView, b: StripView) => a.left === b.left && a.width === b.width && a.button === b.button && a.pitch === b.pitch;

const buttonOf = (scroller: HTMLElement | null, id: string) => scroller?.querySelector(`[data-id="${CSS.escape(id)}"]`) ?? null;

/**
 * The library's visible photos in one sideways-scrolling row under the
 * develop view. Only the buttons in view and a few either side are in the
 * page, so a catalog of thousands of photos costs what a strip's width does.
 */
export function Filmstrip() {
  const photos = useStore(visiblePhotos);
  const activeId = useStore((s) => s.activeId);
  const selected = useStore((s) => s.selected);
  const { scroller, view, measure, attach } = useScrollArea(readStrip, sameStrip, { left: 0, width: 0, ...FIRST_GUESS });
  // The active photo whose button is to be brought into view once it is drawn.
  const reveal = useRef<string | null>(null);

  // Whenever another photo becomes active, its button is brought into view
  // with the nearest alignment; one that is not drawn is first scrolled to by
  // arithmetic, and brought into view once drawn there.
  useEffect(() => {
    const el = scroller.current;
    if (!el || activeId === null) return;
    const drawn = buttonOf(el, activeId);
    if (drawn) {
      drawn.scrollIntoView({ block: "nearest", inline: "nearest" });
      return;
    }
    const at = photos.findIndex((p) => p.id === activeId);
    if (at < 0) return;
    const to = scrollToShow(stripLayout(photos.length, measureButtons(el)), at, el.scrollLeft - STRIP_PAD, el.clientWidth);
    if (to !== null) el.scrollLeft = Math.max(0, to + STRIP_PAD);
    reveal.current = activeId;
    measure();
    // Only a change of the active photo moves the strip; a filter leaves it where it is.
  }, [activeId]);
  useLayoutEffect(() => {
    const id = reveal.current;
    const drawn = id === null ? null : buttonOf(scroller.current, id);
    if (!drawn) return;
    reveal.current = null;
    drawn.scrollIntoView({ block: "nearest", inline: "nearest" });
  });

  // A plain mouse wheel scrolls the strip sideways; with Shift the web view's
  // own sideways scrolling applies. Registered directly so it may be cancelled.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.shiftKey || e.deltaY === 0) return;
      el.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const layout = stripLayout(photos.length, view);
  const { first, end } = rowsShown(layout, view.left, view.width, STRIP_AROUND);
  const chosen = new Set(selected);
  return (
    <div
      ref={attach}
      className="scroll overflow-x-auto overflow-y-hidden border-t border-white/10 bg-stage-800 px-2 py-1.5"
      onScroll={measure}
    >
      <div
        className="flex gap-1.5"
        style={{ boxSizing: "border-box", width: Math.max(0, photos.length * view.pitch - (view.pitch - view.button)), paddingLeft: first * view.pitch }}
      >
        {photos.slice(first, end).map((p) => {
          // Photos are judged against the stage's neutral dark, not the panels' blue.
          const look =
            p.id === activeId
              ? "border-accent bg-stage-700"
              : chosen.has(p.id)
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
    </div>
  );
}
