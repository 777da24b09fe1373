// The objects module: added objects' caches and edits, and
// the panel, handles and dialogs that add and place them.
export * from "./cache";
export * from "./edits";
export type * from "./types";
export { ObjectsPanel } from "./ObjectsPanel";
export type { ObjectsPanelProps } from "./ObjectsPanel";
export { ObjectHandles, knobAt, spriteSize } from "./ObjectHandles";
export type { ObjectHandlesProps } from "./ObjectHandles";
export { ObjectPicker, addObject } from "./ObjectPicker";
export type { ObjectPickerProps } from "./ObjectPicker";
export { CutoutDialog, cutoutOverlay, tapDots } from "./CutoutDialog";
export type { CutoutDialogProps } from "./CutoutDialog";
