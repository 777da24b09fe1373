import { emptyFilter, hasFilter, setFilter, setSort, setThumbSize, useStore, visiblePhotos } from "../store";
import type { FlagFilter, SortKey, StoreState } from "../store";
import { Stars } from "../widgets";
import { LabelSwatches } from "./LabelSwatches";

const shownCount = (s: StoreState) => visiblePhotos(s).length;

export function FilterBar() {
  const filter = useStore((s) => s.filter);
  const sort = useStore((s) => s.sort);
  const sortDesc = useStore((s) => s.sortDesc);
  const thumbSize = useStore((s) => s.thumbSize);
  const shown = useStore(shownCount);
  return (
    <div className="flex flex-wrap items-center gap-3 border-b border-white/10 px-3 py-2 text-sm">
      <input
        type="search"
        aria-label="Search"
        placeholder="Search name, camera, lens, keyword"
        className="w-56"
        value={filter.text}
        onChange={(e) => setFilter({ text: e.currentTarget.value })}
      />
      <span className="flex items-center gap-1 text-zinc-400">
        Rating ≥ <Stars value={filter.minRating} onChange={(v) => setFilter({ minRating: v })} />
      </span>
      <select
        aria-label="Flag filter"
        value={filter.flag}
        onChange={(e) => setFilter({ flag: e.currentTarget.value as FlagFilter })}
      >
        <option value="all">All flags</option>
        <option value="picks">Picks</option>
        <option value="unflagged">Unflagged</option>
        <option value="rejected">Rejected</option>
      </select>
      <LabelSwatches
        value={filter.label}
        onPick={(l) => setFilter({ label: filter.label === l ? "any" : l })}
        size="h-4 w-4"
        className="flex items-center gap-1.5"
      />
      <label className="flex items-center gap-1.5 text-zinc-300">
        <input type="checkbox" checked={filter.editedOnly} onChange={(e) => setFilter({ editedOnly: e.currentTarget.checked })} />
        Edited
      </label>
      {hasFilter(filter) ? (
        <button type="button" className="btn btn-sm btn-ghost" onClick={() => setFilter({ ...emptyFilter(), folder: filter.folder })}>
          Clear filters
        </button>
      ) : null}
      <span className="ml-auto flex items-center gap-2">
        <span className="text-[11px] tabular-nums text-zinc-500">{shown + " shown"}</span>
        <select aria-label="Sort by" value={sort} onChange={(e) => setSort(e.currentTarget.value as SortKey)}>
          <option value="name">File name</option>
          <option value="taken">Capture time</option>
          <option value="rating">Rating</option>
          <option value="modified">Modified</option>
        </select>
        <button type="button" className="btn btn-sm" title="Reverse order" onClick={() => setSort(sort, !sortDesc)}>
          {sortDesc ? "↓" : "↑"}
        </button>
        <input
          type="range"
          aria-label="Thumbnail size"
          className="!w-28"
          min={110}
          max={360}
          value={thumbSize}
          onChange={(e) => setThumbSize(Number(e.currentTarget.value))}
        />
      </span>
    </div>
  );
}
