// The develop engine: settings model, the slider table, tone curve, output geometry and the renderer.
export * from "./settings";
export * from "./params";
export { BACK_MODE, PART_MODE, PART_TYPE } from "./codes";
export * from "./normalise";
export * from "./curve";
export * from "./geometry";
export * from "./renderer";
export * from "./half";
export type * from "./source";
