// Rendering of edited thumbnails and exports, and the export dialog.
export {
  EXT, encodeCanvas, exportName, exportPhoto, exportSize, queueRender, sharedRenderer, thumbFor,
} from "./render";
export type { ExportFormat, ExportSettings } from "./render";
