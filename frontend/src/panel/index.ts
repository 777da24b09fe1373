// The develop panel and its drawing widgets; the masks, objects and background
// panels, and the dialogs that add and cut out objects.
export { DevelopPanel } from "./DevelopPanel";
export type { DevelopPanelProps } from "./DevelopPanel";
export { HistogramView } from "./HistogramView";
export { CurveEditor } from "./CurveEditor";
export { CURVE_COLOURS } from "./curve-edit";
export type { CurveChannel } from "./curve-edit";
export { ASPECT_PRESETS, choosePreset } from "./actions";
export { MasksPanel } from "./MasksPanel";
export { ObjectsPanel } from "./ObjectsPanel";
export type { ObjectsPanelProps } from "./ObjectsPanel";
export { ObjectPicker, addObject } from "./ObjectPicker";
export type { ObjectPickerProps } from "./ObjectPicker";
export { CutoutDialog, cutoutOverlay, tapDots } from "./CutoutDialog";
export type { CutoutDialogProps } from "./CutoutDialog";
