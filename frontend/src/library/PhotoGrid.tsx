import { memo, useEffect } from "react";
import type { MouseEvent } from "react";
import { isEdited, selectOnly, selectRange, setModule, setRating, toggleSelect, useStore, visiblePhotos } from "../store";
import type { Photo } from "../store";
import { FlagBadges } from "./FlagBadges";
import { LazyThumb } from "./LazyThumb";
import { Stars } from "../widgets";
import { TILE_FOOT, TILE_GAP, gridLayout, rowsShown, scrollToShow } from "./gridRows";
import { useScrollArea } from "./scrollArea";

export interface PhotoTileProps {
  photo: Photo;
  active: boolean;
  selected: boolean;
  size: number;
}

function onTileClick(e: MouseEvent, id: string) {
  if (e.shiftKey) selectRange(id);
  else if (e.ctrlKey || e.metaKey) toggleSelect(id);
  else selectOnly(id);
}

export const PhotoTile = memo(function PhotoTile({ photo, active, selected, size }: PhotoTileProps) {
  const look = active
    ? "border-accent bg-ink-600"
    : selected
      ? "border-white/45 bg-ink-700"
      : "border-transparent bg-ink-800 hover:bg-ink-700";
  const name = photo.copyName ? photo.name + " · " + photo.copyName : photo.name;
  return (
    <div
      data-id={photo.id}
      className={"rounded-lg border p-1.5 transition " + look}
      style={{ width: size, height: size + TILE_FOOT, contentVisibility: "auto", containIntrinsicSize: `${size}px ${size + TILE_FOOT}px` }}
      onClick={(e) => onTileClick(e, photo.id)}
      onDoubleClick={() => {
        selectOnly(photo.id);
        setModule("develop");
      }}
    >
      <LazyThumb photo={photo} className="aspect-square w-full rounded-md bg-black/20" />
      <div className="mt-1 flex items-center gap-1">
        <Stars value={photo.rating} onChange={(v) => setRating([photo.id], v)} />
        <span className="ml-auto flex items-center gap-1">
          {photo.raw ? <span className="rounded bg-white/10 px-1 text-[9px] font-semibold text-zinc-300">RAW</span> : null}
          {isEdited(photo) ? (
            <span className="text-[11px] text-accent" title="Edited">
              ◐
            </span>
          ) : null}
          <FlagBadges photo={photo} />
        </span>
      </div>
      <div className="truncate text-[11px] text-zinc-300" title={name}>
        {name}
      </div>
    </div>
  );
});

/** Padding of the scrolling area around the rows (its p-3). */
const GRID_PAD = 12;

interface GridView {
  width: number;
  height: number;
  top: number;
}
const readGrid = (el: HTMLDivElement): GridView => ({ width: el.clientWidth - 2 * GRID_PAD, height: el.clientHeight, top: el.scrollTop - GRID_PAD });
const sameGrid = (a: GridView, b: GridView) => a.width === b.width && a.height === b.height && a.top === b.top;

/**
 * The visible photos as tiles in rows; only the rows on screen and a few
 * around them are in the page, so a catalog of thousands of photos costs what
 * a screenful does. The active photo is kept in view as it changes.
 */
export function PhotoGrid() {
  const count = useStore((s) => s.photos.length);
  const visible = useStore(visiblePhotos);
  const activeId = useStore((s) => s.activeId);
  const selected = useStore((s) => s.selected);
  const size = useStore((s) => s.thumbSize);
  // The scrolling area's inner width and height, and how far it is scrolled;
  // the area appears only once there are photos to show.
  const { scroller, view, measure, attach } = useScrollArea(readGrid, sameGrid, { width: 0, height: 0, top: 0 }, visible.length > 0);

  const layout = gridLayout(visible.length, view.width, size);
  const { first, end } = rowsShown(layout, view.top, view.height);

  // Whenever another photo becomes active (arrow keys, a click, coming back
  // from Develop), its row is scrolled into view with the least movement.
  useEffect(() => {
    const el = scroller.current;
    if (!el || activeId === null) return;
    const at = visible.findIndex((p) => p.id === activeId);
    if (at < 0) return;
    const shown = gridLayout(visible.length, el.clientWidth - 2 * GRID_PAD, size);
    const to = scrollToShow(shown, at, el.scrollTop - GRID_PAD, el.clientHeight);
    if (to !== null) el.scrollTop = Math.max(0, to + GRID_PAD);
    // Only a change of the active photo moves the grid; filters and sizes leave the scroll where it is.
  }, [activeId]);

  if (count === 0) return null;
  if (visible.length === 0) {
    return <div className="flex flex-1 items-center justify-center text-sm text-zinc-500">No photo matches these filters.</div>;
  }
  const chosen = new Set(selected);
  return (
    <div ref={attach} className="scroll min-h-0 flex-1 p-3" onScroll={measure}>
      <div className="relative" style={{ height: Math.max(0, layout.rows * layout.pitch - TILE_GAP) }}>
        <div className="absolute inset-x-0 flex flex-wrap content-start gap-3" style={{ top: first * layout.pitch }}>
          {visible.slice(first * layout.columns, end * layout.columns).map((p) => (
            <PhotoTile key={p.id} photo={p} active={p.id === activeId} selected={chosen.has(p.id)} size={size} />
          ))}
        </div>
      </div>
    </div>
  );
}
