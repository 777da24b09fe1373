// Rendering of edited thumbnails and exports, the export dialog and the group picker.
export {
  EXT, encodeCanvas, exportName, exportPhoto, exportSize, queueRender, sharedRenderer, thumbFor, whenDeviceBack,
} from "./render";
export type { ExportFormat, ExportSettings } from "./render";
export { EXPORT_DEFAULTS } from "./run";
export type { ExportProgress } from "./run";
export { ExportDialog } from "./ExportDialog";
export { GroupPicker } from "./GroupPicker";
