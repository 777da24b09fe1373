// The develop panel and its drawing widgets.
export { DevelopPanel } from "./DevelopPanel";
export type { DevelopPanelProps } from "./DevelopPanel";
export { HistogramView } from "./HistogramView";
export { CurveEditor } from "./CurveEditor";
export { CURVE_COLOURS } from "./curve-edit";
export type { CurveChannel } from "./curve-edit";
export { ASPECT_PRESETS, choosePreset } from "./actions";
