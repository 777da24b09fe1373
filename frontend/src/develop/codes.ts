// How many masks, parts and added objects one frame can draw, and the numbers
// by which the renderer tells the develop program what a mask part is, how it
// combines and how the background is drawn. The program's array sizes and
// comparisons are written from these, so both sides always agree.

export const MAX_MASKS = 8;
/** Parts over all masks of a photo. */
export const MAX_PARTS = 16;
export const MAX_OBJECTS = 6;

/** What a mask part is. Brush and subject parts are both read from a coverage layer. */
export const PART_TYPE = { linear: 0, radial: 1, layer: 2, luma: 3, colour: 4 } as const;

/** How a part joins the coverage of the parts before it; anything else adds. */
export const PART_MODE = { add: 0, subtract: 1, intersect: 2 } as const;

/** How the background of a cut-out is drawn: not at all, see-through, one colour, a checkerboard. */
export const BACK_MODE = { off: 0, alpha: 1, colour: 2, checker: 3 } as const;
