import { memo } from "react";
import type { MouseEvent } from "react";
import { isDefault, selectOnly, selectRange, setModule, setRating, toggleSelect, useStore, visiblePhotos } from "../store";
import type { Photo } from "../store";
import { FlagBadges } from "./FlagBadges";
import { LazyThumb } from "./LazyThumb";
import { Stars } from "../widgets";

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
      style={{ width: size, contentVisibility: "auto", containIntrinsicSize: `${size}px ${size + 44}px` }}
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
          {!isDefault(photo.edits) ? (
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

export function PhotoGrid() {
  const count = useStore((s) => s.photos.length);
  const visible = useStore(visiblePhotos);
  const activeId = useStore((s) => s.activeId);
  const selected = useStore((s) => s.selected);
  const size = useStore((s) => s.thumbSize);
  if (count === 0) return null;
  if (visible.length === 0) {
    return <div className="flex flex-1 items-center justify-center text-sm text-zinc-500">No photo matches these filters.</div>;
  }
  return (
    <div className="scroll min-h-0 flex-1 p-3">
      <div className="flex flex-wrap content-start gap-3">
        {visible.map((p) => (
          <PhotoTile key={p.id} photo={p} active={p.id === activeId} selected={selected.includes(p.id)} size={size} />
        ))}
      </div>
    </div>
  );
}
