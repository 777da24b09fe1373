// The page's bridge to the backend: commands, pictures, import and exports.
export { ANDROID, CHROMEBOOK, HAS_SUBJECT, IN_APP } from "./bridge";
export { joinPath, newId } from "./ids";
export { previewFiles } from "./preview";
export { forgetCopies, loadCatalog, matteGet, mattePut, modelBytes, openLink, saveCatalog, setAsideCatalog } from "./catalog";
export {
  clearSavedExports, pickExportFolder, saveExport, saveTiff, savedExports, shareExports, writeExport,
} from "./exports";
export type { ExportRequest } from "./exports";
export { RAW_EXTENSIONS, baseThumb, isRawPath, loadBitmap, loadSource, parseRaw, turnBitmap } from "./source";
export { importFiles, importFolder, photoFrom, samplePhotos } from "./importing";
export { SAMPLE_CAMERAS } from "./samples";
