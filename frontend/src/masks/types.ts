// The mask records live with the develop settings; the matte is the masks' own.
export type {
  BrushShape, ColourShape, LinearShape, LumaShape, Mask, MaskAdjust, MaskPart, PartMode, PromptSet, RadialShape, Raster, Shape,
  Stroke, SubjectShape,
} from "../develop";

/** A subject's coverage map over the picture (the camera frame). */
export interface Matte {
  data: Uint8Array;
  w: number;
  h: number;
  stamp: number;
}
