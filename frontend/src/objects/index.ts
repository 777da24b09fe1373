// The objects module: added objects' placement arithmetic and their caches.
export * from "./placement";
export * from "./cache";
export type * from "./types";
