// The subject tools: on-device segmentation, prompts and scoring, the matte
// cache, and the background and tap controls built on them.

export {
  DECODER_FILE,
  ENCODER_FILE,
  MASK_SIDE,
  MODEL_SIDE,
  decodeMasks,
  embeddingFor,
  inputPicture,
  modelInput,
  runQueued,
  startEngine,
  subjectBackend,
  withEngine,
} from "./engine";
export type { Embedding, MaskSet, SubjectEngine } from "./engine";
export { DEFAULT_BOX, applyTap, autoPrompts, maskBox, promptsFor, refineSeed, round5, subjectScore, tapPrompts } from "./prompts";
export type { RefinedPrompt } from "./prompts";
export { MATTE_BYTES, ensureMattes, ensureOne, gunzipBytes, gzipBytes, matteFromLogits, mattesReady } from "./mattes";
export { BackgroundPanel } from "./BackgroundPanel";
export type { BackgroundPanelProps } from "./BackgroundPanel";
export { SubjectTapControls } from "./SubjectTapControls";
export type { SubjectTapControlsProps } from "./SubjectTapControls";
export { TapOverlay } from "./TapOverlay";
export type { TapOverlayProps } from "./TapOverlay";
export { BACKDROP_FILLS, MODEL_FAILED, OUTSIDE_PICTURE, tapLabel } from "./taps";
export { FIND_FAILED, editWhenFound } from "./findFirst";
export { samePrompts } from "./taps";
export { holdWork, useWorkRunning } from "./pending";
export { applyMasksOutcome, landCutout, landMasks, landTool } from "./landing";
