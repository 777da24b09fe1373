
/** A subject's coverage map over the picture (the camera frame). */
export interface Matte {
  data: Uint8Array;
  w: number;
  h: number;
  stamp: number;
}
