// The objects module: added objects' placement arithmetic, their caches and
// edits, and the sprites and scene light built for them.
export * from "./placement";
export * from "./cache";
export * from "./edits";
export type * from "./types";
export * from "./sprites";
