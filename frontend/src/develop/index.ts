// The develop engine: settings model, tone curve, output geometry and the renderer.
export * from "./settings";
export * from "./normalise";
export * from "./curve";
export * from "./geometry";
export * from "./renderer";
export * from "./half";
export type * from "./source";
export type { Rect } from "./rect";
