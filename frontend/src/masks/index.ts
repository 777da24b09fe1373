// The masks module: picture geometry, mask arithmetic, rasters and the matte store.
export * from "./geometry";
export * from "./rasters";
export type * from "./types";
