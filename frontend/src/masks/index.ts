// The masks module: picture geometry, mask records and their changes, the
// arithmetic of the on-photo handles, rasters and the matte store.
export * from "./geometry";
export * from "./model";
export * from "./actions";
export * from "./rasters";
export * from "./layers";
export type * from "./types";
export { landedPart, replayMasks } from "./replay";
export {
  bracketSize, extendStroke, gradientDots, gradientGuides, mapper, moveGradient, moveOval, newStroke, ovalDots,
  ovalOutline, pointSpacing, ringRadius, strokeLabel, tapLabel, withStrokes,
} from "./handles";
export type { Dot, Mapper, Pt, ViewFrame } from "./handles";
