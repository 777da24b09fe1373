// The develop engine: settings with the mask and added-object records, the slider
// table, tone curve, output geometry, the shader's uniform values and the renderer.
export * from "./settings";
export * from "./params";
export { BACK_MODE, PART_MODE, PART_TYPE } from "./codes";
export * from "./normalise";
export * from "./curve";
export * from "./geometry";
export * from "./shapes";
export * from "./placement";
export * from "./uniforms";
export * from "./frameInputs";
export * from "./renderer";
export * from "./half";
export type * from "./source";
export type * from "./maskRecords";
export type * from "./objectRecords";
export type { Rect } from "./rect";
