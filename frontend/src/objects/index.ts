// The objects module: added objects' caches and edits, and the sprites, scene
// light and frame inputs built for them.
export * from "./cache";
export * from "./edits";
export * from "./sprites";
export { frameInputs } from "./frame";
