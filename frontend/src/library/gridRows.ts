// The library grid's geometry: tiles of one size in rows that fill the
// grid's width, one row pitch apart, so the rows on screen (and the photo a
// row holds) follow from the scroll position alone. The grid draws only
// those rows and a few around them.

/** Space between tiles, across and down (the grid's gap-3). */
export const TILE_GAP = 12;
/** The text and stars under a tile's square picture. */
export const TILE_FOOT = 44;
/** Rows drawn beyond each edge of the screen, so a quick scroll shows no gap. */
export const ROWS_AROUND = 2;

export interface GridLayout {
  columns: number;
  /** Rows for every photo. */
  rows: number;
  /** From the top of one row to the top of the next. */
  pitch: number;
  /** Height of a tile, and so of a row without its gap. */
  tileHeight: number;
}

export function gridLayout(count: number, width: number, tileSize: number): GridLayout {
  const columns = Math.max(1, Math.floor((width + TILE_GAP) / (tileSize + TILE_GAP)));
  const tileHeight = tileSize + TILE_FOOT;
  return { columns, rows: Math.ceil(count / columns), pitch: tileHeight + TILE_GAP, tileHeight };
}

/**
 * The rows to draw for a view of `height` pixels scrolled to `top` (both
 * within the rows' area), with `around` more beyond each edge: first and end
 * (exclusive).
 */
export function rowsShown(layout: GridLayout, top: number, height: number, around = ROWS_AROUND): { first: number; end: number } {
  const first = Math.max(0, Math.floor(top / layout.pitch) - around);
  const end = Math.min(layout.rows, Math.ceil((top + Math.max(0, height)) / layout.pitch) + around);
  return { first, end: Math.max(first, end) };
}

/**
 * The scroll position that brings the tile at `index` into a view of
 * `height` pixels scrolled to `top` with the least movement, or null when it
 * is in view already (as `scrollIntoView` with the nearest alignment).
 */
export function scrollToShow(layout: GridLayout, index: number, top: number, height: number): number | null {
  const rowTop = Math.floor(index / layout.columns) * layout.pitch;
  const rowBottom = rowTop + layout.tileHeight;
  if (rowTop < top) return rowTop;
  if (rowBottom > top + height) return Math.min(rowTop, rowBottom - height);
  return null;
}
