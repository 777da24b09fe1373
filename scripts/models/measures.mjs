// Measures of a 256 × 256 mask plane (logits, a value above 0 is inside) shared by the subject model tests.

/** Share of the cells where `part(i)` holds (and, when given, `among[i] > 0`) that the plane keeps. */
export function shareKept(plane, part, among) {
  let n = 0;
  let k = 0;
  for (let i = 0; i < 65536; i++) {
    if (!part(i) || (among && !(among[i] > 0))) continue;
    n++;
    if (plane[i] > 0) k++;
  }
  return k / n;
}

/**
 * Blockiness: the share of a region's border length that lies on the lines of
 * the 64 × 64 grid's cells. A border on the picture's own edges crosses those
 * lines as often as any other, a quarter of its length; a border left by the
 * coarse grid lies on them.
 */
export function blockiness(inside) {
  let on = 0;
  let all = 0;
  for (let r = 0; r < 256; r++) {
    for (let c = 0; c < 256; c++) {
      const here = inside(r * 256 + c);
      if (c > 0 && here !== inside(r * 256 + c - 1)) (all++, (on += c % 4 === 0 ? 1 : 0));
      if (r > 0 && here !== inside((r - 1) * 256 + c)) (all++, (on += r % 4 === 0 ? 1 : 0));
    }
  }
  return on / all;
}

/** Fails unless the borders of the region kept after a tap, and of what the tap changed, follow the picture. */
export function assertEdgeFollowing(assert, before, after) {
  for (const [what, inside] of [
    ["the cut-out after the tap", (i) => after[i] > 0],
    ["what the tap changed", (i) => before[i] > 0 !== after[i] > 0],
  ]) {
    const b = blockiness(inside);
    assert.ok(b < 0.35, `${b.toFixed(3)} of the border of ${what} lies on coarse cell lines`);
  }
}
