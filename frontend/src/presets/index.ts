// The develop view's left-hand panel of presets, snapshots and history, and the filmstrip under it.
export { PresetsPanel } from "./PresetsPanel";
export type { PresetsPanelProps } from "./PresetsPanel";
export { Filmstrip } from "./Filmstrip";
export { historyRows, presetGroups } from "./lists";
