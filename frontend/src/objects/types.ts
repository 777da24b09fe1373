import type { PromptSet } from "../masks";

export interface ObjectShadow {
  on: boolean;
  strength: number;
  angle: number;
  length: number;
  soft: number;
}

/** A cut-out of another photo placed into this one. */
export interface AddedObject {
  id: string;
  name: string;
  on: boolean;
  src: string;
  q: PromptSet;
  x: number;
  y: number;
  size: number;
  angle: number;
  flip: boolean;
  opacity: number;
  match: number;
  exposure: number;
  warmth: number;
  saturation: number;
  soften: number;
  edge: number;
  shadow: ObjectShadow;
}

/** The cut-out picture of an added object. */
export interface Sprite {
  /** w · h · 4 bytes RGBA, sRGB, straight alpha, rows top first. */
  data: Uint8Array;
  w: number;
  h: number;
  /** Linear-light mean colour that light matching compares. */
  mean: [number, number, number];
  /** 0..1: where the object stands, measured from the sprite's top. */
  foot: number;
  /** The transparency came with the file. */
  own: boolean;
  empty: boolean;
  stamp: number;
}

export type Vec3 = [number, number, number];
export type Vec4 = [number, number, number, number];

/** One placed object in the numbers the shader draws it with. */
export interface ObjectUniform {
  u: Vec3;
  v: Vec3;
  su: Vec3;
  sv: Vec3;
  gain: Vec4;
  fx: Vec4;
  sh: Vec4;
}
