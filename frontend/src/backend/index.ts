// The page's bridge to the backend: commands, pictures, import and exports.
export { ANDROID, CHROMEBOOK, HAS_SUBJECT, IN_APP } from "./bridge";
export { joinPath, newId } from "./ids";
export { askCatalogEarly, forgetCopies, loadCatalog, loadCatalogArriving, loadCatalogBackup, loadCatalogBytes, matteGet, mattePut, modelBytes, openLink, saveCatalog, setAsideCatalog } from "./catalog";
export type { CatalogFile } from "./catalog";
export {
  clearSavedExports, pickExportFolder, saveExport, saveTiff, savedExports, shareExports, writeExport,
} from "./exports";
export type { ExportRequest } from "./exports";
export { RAW_EXTENSIONS, previewFiles, baseThumb, isRawPath, loadBitmap, loadSource, parseRaw, turnBitmap } from "./source";
export { SAMPLE_CAMERAS } from "./samples";
export { makeCanvas } from "./source";
export { filesPlugin, headerPath, invokeCommand } from "./bridge";
export { SAMPLE_COUNT, previewSampleEntry, sampleJpeg, sampleName } from "./samples";
