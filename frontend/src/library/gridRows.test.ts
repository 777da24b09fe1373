import { describe, expect, it } from "vitest";
import { ROWS_AROUND, gridLayout, rowsShown, scrollToShow } from "./gridRows";

describe("grid rows", () => {
  it.each([
    // count, width, tile size: columns, rows, pitch
    [10, 864, 190, 4, 3, 246],
    [8, 836, 200, 4, 2, 256], // four tiles and three gaps fit exactly
    [8, 835, 200, 3, 3, 256], // one pixel less does not
    [8, 200, 200, 1, 8, 256], // a tile as wide as the grid
    [8, 100, 200, 1, 8, 256], // a grid narrower than one tile still shows one column
    [0, 864, 190, 4, 0, 246],
  ])("%i photos over %i px of %i px tiles: %i columns, %i rows, %i px apart", (count, width, size, columns, rows, pitch) => {
    expect(gridLayout(count, width, size)).toMatchObject({ columns, rows, pitch });
  });

  it("draws the rows on screen and a few around them, never past either end", () => {
    const layout = gridLayout(5000, 864, 190); // 1250 rows, 246 px apart
    expect(rowsShown(layout, 0, 700)).toEqual({ first: 0, end: 3 + ROWS_AROUND });
    expect(rowsShown(layout, 246 * 100 + 10, 700)).toEqual({ first: 100 - ROWS_AROUND, end: 103 + ROWS_AROUND });
    expect(rowsShown(layout, 246 * 1250, 700)).toEqual({ first: 1250 - ROWS_AROUND, end: 1250 });
    // Before the grid has been measured it draws at least a few rows.
    expect(rowsShown(layout, 0, 0).end).toBe(ROWS_AROUND);
  });

  it("scrolls a tile into view with the least movement, and not at all when it is in view", () => {
    const layout = gridLayout(100, 864, 190); // 4 columns, rows 246 px apart, tiles 234 px high
    expect(scrollToShow(layout, 5, 0, 700)).toBeNull(); // row 1, on screen
    expect(scrollToShow(layout, 12, 0, 700)).toBe(3 * 246 + 234 - 700); // row 3 below: its bottom at the view's bottom
    expect(scrollToShow(layout, 0, 500, 700)).toBe(0); // row 0 above: its top at the view's top
    expect(scrollToShow(layout, 8, 2 * 246 + 1, 700)).toBe(2 * 246); // row 2, cut at the top
    // A view lower than a tile shows the tile's top.
    expect(scrollToShow(layout, 12, 0, 100)).toBe(3 * 246);
  });
});
