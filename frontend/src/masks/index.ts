// The masks module: picture geometry, mask records and their changes, rasters and the matte store.
export * from "./geometry";
export * from "./model";
export * from "./actions";
export * from "./rasters";
export * from "./layers";
export type * from "./types";
