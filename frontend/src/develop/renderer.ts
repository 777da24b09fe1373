// The WebGL2 develop renderer: owns one context, the develop program and the
// textures it reads, turns settings into uniforms and draws the developed
// photo to the screen, into 8- and 16-bit pixels, a histogram and colour samples.

import { APP_NAME } from "../base";
import { brushRaster, matteKey, subjectRaster } from "../masks/rasters";
import { longK, maskUniform, refOf, type RefColour } from "../masks/geometry";
import type { Raster } from "../masks/types";
import { peekScene, peekSprite, spriteKey } from "../objects/cache";
import { objectUniform } from "../objects/placement";
import { curveLut } from "./curve";
import { gradeTint, outputSize } from "./geometry";
import { fullFrame, type Rect } from "./rect";
import { ADJ_KEYS, BAND_HUES, type DevelopSettings } from "./settings";
import { FRAGMENT_SHADER, VERTEX_SHADER } from "./shaders";
import type { Source, SourceLens } from "./source";

export interface HistogramData {
  r: Uint32Array;
  g: Uint32Array;
  b: Uint32Array;
  l: Uint32Array;
}

export type SeeThrough = "checker" | "alpha" | "white";

type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

export const NO_WEBGL2 = `This device has no WebGL2, which ${APP_NAME} needs to develop photos.`;
export const TOO_LARGE = "This picture is too large to be drawn on this device.";
export const NO_16BIT = "This device cannot render 16-bit pictures.";
export const NO_16BIT_SIZE = "This device cannot render 16-bit pictures at this size.";
export const DEVICE_RESET = "The picture could not be drawn: the graphics device was reset.";

const MAX_MASKS = 8;
const MAX_PARTS = 16;
const MAX_LAYERS = 8;
const MAX_OBJECTS = 6;
/** Largest number of pixels read back from a float target at once. */
const BAND_PIXELS = 4_000_000;

const quarter = (rot: number) => (((Math.trunc(rot) % 4) + 4) % 4);

/** "#rrggbb" as three 0..1 channels; a group that is not two hex digits gives 0. */
export function hexColour(text: string): [number, number, number] {
  const s = typeof text === "string" ? text : "";
  return [1, 3, 5].map((i) => {
    const g = s.slice(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(g) ? parseInt(g, 16) / 255 : 0;
  }) as [number, number, number];
}

function makeCanvas(): AnyCanvas {
  if (typeof document !== "undefined") return document.createElement("canvas");
  return new OffscreenCanvas(1, 1);
}

/** A 2D canvas holding `px` (RGBA, `w` by `h`); `failure` is the message when no 2D context can be had. */
export function pixelsCanvas(px: Uint8Array, w: number, h: number, failure: string = TOO_LARGE): AnyCanvas {
  const canvas = makeCanvas();
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) throw new Error(failure);
  ctx.putImageData(new ImageData(new Uint8ClampedArray(px.buffer as ArrayBuffer, px.byteOffset, px.length), w, h), 0, 0);
  return canvas;
}

export class Renderer {
  canvas: AnyCanvas;
  gl: WebGL2RenderingContext;
  prog: WebGLProgram;
  loc = new Map<string, WebGLUniformLocation | null>();
  src: WebGLTexture | null = null;
  curve: WebGLTexture;
  curveKey = "";
  /** How many times the curve table was uploaded (a cheap check that uploads happen only on change). */
  curveUploads = 0;
  fbo: WebGLFramebuffer | null = null;
  fboTex: WebGLTexture | null = null;
  fboSize = { w: 0, h: 0 };
  srcW = 0;
  srcH = 0;
  maxSize: number;
  floatMips: boolean;
  isFloat = false;
  lens: SourceLens | null = null;
  frame: Rect = fullFrame();
  maskTex: WebGLTexture | null = null;
  maskDim = { w: 0, h: 0 };
  maskLayers: string[] = [];
  objTex: (WebGLTexture | null)[] = new Array(MAX_OBJECTS).fill(null);
  objHolds: string[] = new Array(MAX_OBJECTS).fill("");
  path = "";
  seeThrough: SeeThrough = "checker";

  constructor(canvas?: AnyCanvas) {
    this.canvas = canvas ?? makeCanvas();
    const gl = this.canvas.getContext("webgl2", {
      antialias: false,
      alpha: false,
      preserveDrawingBuffer: true,
      powerPreference: "high-performance",
    }) as WebGL2RenderingContext | null;
    if (!gl) throw new Error(NO_WEBGL2);
    this.gl = gl;
    this.maxSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.floatMips = Boolean(gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float"));
    [this.prog, this.curve] = this.build();
    // A reset graphics device takes every object of the context with it. Asking
    // for the context back (preventDefault) lets the web view restore it; then
    // the program and textures are made again and every upload is forgotten,
    // the source included: its owner loads it again.
    const events = this.canvas as EventTarget;
    events.addEventListener?.("webglcontextlost", (e) => {
      e.preventDefault();
      this.down = true;
    });
    events.addEventListener?.("webglcontextrestored", () => {
      try {
        this.rebuild();
        this.down = false;
      } catch {
        // Lost again while rebuilding: the next restore tries once more.
      }
    });
  }

  /** Between a reset and the rebuild after it; the context may say it is back before the rebuild. */
  private down = false;

  /** The graphics device was reset and the renderer has not been rebuilt yet. */
  get lost(): boolean {
    return this.down || this.gl.isContextLost();
  }

  private rebuild(): void {
    this.loc.clear();
    this.src = null;
    this.srcW = 0;
    this.srcH = 0;
    this.lens = null;
    this.frame = fullFrame();
    this.path = "";
    this.curveKey = "";
    this.fbo = null;
    this.fboTex = null;
    this.fboSize = { w: 0, h: 0 };
    this.maskTex = null;
    this.objTex = new Array(MAX_OBJECTS).fill(null);
    this.objHolds = new Array(MAX_OBJECTS).fill("");
    const gl = this.gl;
    this.maxSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.floatMips = Boolean(gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float"));
    [this.prog, this.curve] = this.build();
  }

  /** Fails with the reset message while the device is lost. */
  private live(): void {
    if (this.lost) throw new Error(DEVICE_RESET);
  }

  /** Empties the context's error flags so that the next check sees only what follows. */
  private clearErrors(): void {
    const gl = this.gl;
    for (let i = 0; i < 8 && gl.getError() !== gl.NO_ERROR; i++);
  }

  /** After an allocation: the device refused it (too large, out of memory) or was reset meanwhile. */
  private refused(): string | null {
    const gl = this.gl;
    const err = gl.getError();
    if (this.lost) return DEVICE_RESET;
    return err === gl.NO_ERROR ? null : TOO_LARGE;
  }

  /** The program, vertex buffer, mask layers and curve texture of a fresh context. */
  private build(): [WebGLProgram, WebGLTexture] {
    const gl = this.gl;
    const vs = this.compile(gl.VERTEX_SHADER, VERTEX_SHADER);
    const fs = this.compile(gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
    const prog = gl.createProgram()!;
    gl.attachShader(prog, vs);
    gl.attachShader(prog, fs);
    gl.bindAttribLocation(prog, 0, "aPos");
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error("Program: " + (gl.getProgramInfoLog(prog) ?? ""));

    const buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);

    this.allocMasks(1, 1);

    const curve = gl.createTexture()!;
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, curve);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return [prog, curve];
  }

  private compile(type: number, text: string): WebGLShader {
    const gl = this.gl;
    const sh = gl.createShader(type)!;
    gl.shaderSource(sh, text);
    gl.compileShader(sh);
    if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) throw new Error("Shader: " + (gl.getShaderInfoLog(sh) ?? ""));
    return sh;
  }

  get hasLens(): boolean {
    return this.lens !== null;
  }
  get hasSource(): boolean {
    return this.src !== null && !this.lost;
  }
  get picW(): number {
    return this.srcW * this.frame.w;
  }
  get picH(): number {
    return this.srcH * this.frame.h;
  }
  get canRender16(): boolean {
    return this.floatMips;
  }

  u(name: string): WebGLUniformLocation | null {
    let l = this.loc.get(name);
    if (l === undefined) {
      l = this.gl.getUniformLocation(this.prog, name);
      this.loc.set(name, l);
    }
    return l;
  }

  // ---- sources ----

  /** A texture for a new source, bound on unit 0; it replaces the current one only once its upload took. */
  private newSourceTexture(): WebGLTexture {
    const gl = this.gl;
    const tex = gl.createTexture()!;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return tex;
  }

  private beforeSource(w: number, h: number): void {
    this.live();
    if (!(w >= 1 && h >= 1 && w <= this.maxSize && h <= this.maxSize)) throw new Error(TOO_LARGE);
    this.clearErrors();
  }

  /**
   * Takes the uploaded texture as the source, or, when the device refused the
   * upload, deletes it and fails: the earlier source stays, never a black one.
   */
  private adoptSource(tex: WebGLTexture): void {
    const gl = this.gl;
    const failure = this.refused();
    if (failure !== null) {
      gl.deleteTexture(tex);
      throw new Error(failure);
    }
    if (this.src) gl.deleteTexture(this.src);
    this.src = tex;
  }

  /** Loads an 8-bit sRGB picture (an image, bitmap, canvas or w·h·4 bytes). */
  setSource(image: TexImageSource | ArrayBufferView, w: number, h: number): void {
    const gl = this.gl;
    this.beforeSource(w, h);
    const tex = this.newSourceTexture();
    if (ArrayBuffer.isView(image)) gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
    else gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
    gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    this.adoptSource(tex);
    this.srcW = w;
    this.srcH = h;
    this.isFloat = false;
    this.frame = fullFrame();
    this.lens = null;
  }

  /** Loads sensor data: w·h·4 half floats, RGBA, linear light, rows top first. */
  setSourceFloat(halfFloats: Uint16Array, w: number, h: number): void {
    const gl = this.gl;
    this.beforeSource(w, h);
    const tex = this.newSourceTexture();
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, halfFloats);
    if (this.floatMips) {
      gl.generateMipmap(gl.TEXTURE_2D);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    } else {
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    }
    this.adoptSource(tex);
    this.srcW = w;
    this.srcH = h;
    this.isFloat = true;
    this.frame = fullFrame();
    this.lens = null;
  }

  setFrom(source: Source): void {
    if (source.kind === "float") {
      this.setSourceFloat(source.data ?? new Uint16Array(source.w * source.h * 4), source.w, source.h);
    } else {
      const bmp = source.bitmap;
      if (!bmp) throw new Error("The picture has no pixels to develop.");
      this.setSource(bmp, source.w, source.h);
      bmp.close();
    }
    this.lens = source.lens ? { ...source.lens } : null;
    this.frame = source.frame ? { ...source.frame } : fullFrame();
    this.path = source.path ?? "";
  }

  clearSource(): void {
    this.path = "";
    if (this.src) this.gl.deleteTexture(this.src);
    this.src = null;
    this.srcW = 0;
    this.srcH = 0;
    this.lens = null;
    this.frame = fullFrame();
  }

  allocMasks(w: number, h: number): void {
    const gl = this.gl;
    if (this.maskTex) gl.deleteTexture(this.maskTex);
    const tex = gl.createTexture()!;
    gl.activeTexture(gl.TEXTURE3);
    gl.bindTexture(gl.TEXTURE_2D_ARRAY, tex);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.R8, w, h, MAX_LAYERS, 0, gl.RED, gl.UNSIGNED_BYTE, new Uint8Array(w * h * MAX_LAYERS));
    this.maskTex = tex;
    this.maskDim = { w, h };
    this.maskLayers = new Array(MAX_LAYERS).fill("");
  }

  // ---- uniforms ----

  private uploadLayer(layer: number, key: string, r: Raster): number {
    const gl = this.gl;
    if (r.w !== this.maskDim.w || r.h !== this.maskDim.h) this.allocMasks(r.w, r.h);
    const id = `${key}|${r.w}x${r.h}|${r.version}`;
    if (this.maskLayers[layer] !== id) {
      gl.activeTexture(gl.TEXTURE3);
      gl.bindTexture(gl.TEXTURE_2D_ARRAY, this.maskTex);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, layer, r.w, r.h, 1, gl.RED, gl.UNSIGNED_BYTE, r.data);
      this.maskLayers[layer] = id;
    }
    return layer;
  }

  setMasks(settings: DevelopSettings, maskShow: number, refOut: boolean): void {
    const gl = this.gl;
    const masks = (settings.masks ?? []).slice(0, MAX_MASKS);
    let part = 0;
    let layers = 0;
    let needRef = refOut;
    gl.activeTexture(gl.TEXTURE3);
    gl.bindTexture(gl.TEXTURE_2D_ARRAY, this.maskTex);

    const maskC = new Float32Array(MAX_MASKS * 3);
    const maskAdj = new Float32Array(MAX_MASKS * 14);
    const maskStart = new Int32Array(MAX_MASKS);
    const maskCount = new Int32Array(MAX_MASKS);
    const partType = new Int32Array(MAX_PARTS);
    const partMode = new Int32Array(MAX_PARTS);
    const partA = new Float32Array(MAX_PARTS * 4);
    const partB = new Float32Array(MAX_PARTS * 4);
    const partLayer = new Float32Array(MAX_PARTS);
    const picW = this.picW;
    const picH = this.picH;

    masks.forEach((mask, i) => {
      maskC[i * 3] = mask.invert ? 1 : 0;
      maskC[i * 3 + 1] = mask.on ? (Number(mask.amount) || 0) / 100 : 0;
      ADJ_KEYS.forEach((k, n) => {
        const v = Number(mask.adj?.[k]) || 0;
        maskAdj[i * 14 + n] = k === "exposure" ? v : v / 100;
      });
      maskStart[i] = part;
      let placed = 0;
      (mask.parts ?? []).forEach((p, n) => {
        const shape = p?.shape;
        if (!shape) return;
        const raster = shape.type === "brush" || shape.type === "subject";
        if (part >= MAX_PARTS || (raster && layers >= MAX_LAYERS)) return;
        const k = part++;
        placed++;
        const su = maskUniform(shape, picW, picH);
        partType[k] = su.type;
        partA.set(su.a, k * 4);
        partB.set(su.b, k * 4);
        partMode[k] = p.mode === "subtract" ? 1 : p.mode === "intersect" ? 2 : 0;
        if (shape.type === "luma" || shape.type === "colour") needRef = true;
        if (shape.type === "brush") {
          const key = `${mask.id}:${n}`;
          partLayer[k] = this.uploadLayer(layers++, key, brushRaster(key, shape.strokes ?? [], this.frame, this.srcW, this.srcH));
        } else if (shape.type === "subject") {
          const key = matteKey(this.path, shape);
          partLayer[k] = this.uploadLayer(layers++, key, subjectRaster(key, this.frame, this.srcW, this.srcH));
        }
      });
      maskCount[i] = placed;
    });

    const bd = settings.backdrop;
    const active = Boolean(bd?.on) && !refOut && layers < MAX_LAYERS;
    let backLayer = 0;
    if (active) {
      const key = matteKey(this.path, bd);
      backLayer = this.uploadLayer(layers++, key, subjectRaster(key, this.frame, this.srcW, this.srcH));
    }
    const flat = bd?.fill === "colour" || this.seeThrough === "white";
    const colour = bd?.fill === "colour" ? bd.colour : "#ffffff";
    const backMode = !active ? 0 : flat ? 2 : this.seeThrough === "alpha" ? 1 : 3;

    gl.uniform1i(this.u("uMaskTex"), 3);
    gl.uniform1i(this.u("uMaskN"), masks.length);
    gl.uniform3fv(this.u("uMaskC"), maskC);
    gl.uniform1fv(this.u("uMaskAdj"), maskAdj);
    gl.uniform1iv(this.u("uMaskStart"), maskStart);
    gl.uniform1iv(this.u("uMaskCount"), maskCount);
    gl.uniform1iv(this.u("uPartType"), partType);
    gl.uniform1iv(this.u("uPartMode"), partMode);
    gl.uniform4fv(this.u("uPartA"), partA);
    gl.uniform4fv(this.u("uPartB"), partB);
    gl.uniform1fv(this.u("uPartLayer"), partLayer);
    gl.uniform2fv(this.u("uPicK"), longK(picW, picH));
    gl.uniform1i(this.u("uMaskShow"), maskShow >= 0 && maskShow < masks.length ? maskShow : -1);
    gl.uniform1i(this.u("uNeedRef"), needRef ? 1 : 0);
    gl.uniform1i(this.u("uRefOut"), refOut ? 1 : 0);
    gl.uniform1i(this.u("uBackMode"), backMode);
    gl.uniform1f(this.u("uBackLayer"), backLayer);
    gl.uniform3fv(this.u("uBackColour"), hexColour(colour));
  }

  setObjects(settings: DevelopSettings): void {
    const gl = this.gl;
    const scene = peekScene(this.path);
    const U = new Float32Array(MAX_OBJECTS * 3);
    const V = new Float32Array(MAX_OBJECTS * 3);
    const SU = new Float32Array(MAX_OBJECTS * 3);
    const SV = new Float32Array(MAX_OBJECTS * 3);
    const gain = new Float32Array(MAX_OBJECTS * 4);
    const fx = new Float32Array(MAX_OBJECTS * 4);
    const sh = new Float32Array(MAX_OBJECTS * 4);
    let s = 0;
    for (const o of settings.objects ?? []) {
      if (s >= MAX_OBJECTS) break;
      const key = spriteKey(o);
      const sprite = o.on ? peekSprite(key) : undefined;
      if (!sprite || sprite.empty) continue;
      const ou = objectUniform(o, sprite, this.picW, this.picH, scene);
      U.set(ou.u, s * 3);
      V.set(ou.v, s * 3);
      SU.set(ou.su, s * 3);
      SV.set(ou.sv, s * 3);
      gain.set(ou.gain, s * 4);
      fx.set(ou.fx, s * 4);
      sh.set(ou.sh, s * 4);
      gl.activeTexture(gl.TEXTURE4 + s);
      const hold = `${key}|${sprite.stamp}`;
      if (this.objHolds[s] !== hold || !this.objTex[s]) {
        if (this.objTex[s]) gl.deleteTexture(this.objTex[s]);
        const tex = gl.createTexture()!;
        gl.bindTexture(gl.TEXTURE_2D, tex);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, sprite.w, sprite.h, 0, gl.RGBA, gl.UNSIGNED_BYTE, sprite.data);
        gl.generateMipmap(gl.TEXTURE_2D);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        this.objTex[s] = tex;
        this.objHolds[s] = hold;
      } else {
        gl.bindTexture(gl.TEXTURE_2D, this.objTex[s]);
      }
      s++;
    }
    // Empty slots still need a complete texture bound to their unit.
    for (let i = s; i < MAX_OBJECTS; i++) {
      if (!this.objTex[i]) {
        gl.activeTexture(gl.TEXTURE4 + i);
        const tex = gl.createTexture()!;
        gl.bindTexture(gl.TEXTURE_2D, tex);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
        this.objTex[i] = tex;
        this.objHolds[i] = "";
      }
    }
    for (let i = 0; i < MAX_OBJECTS; i++) gl.uniform1i(this.u(`uObj${i}`), 4 + i);
    gl.uniform1i(this.u("uObjN"), s);
    if (s > 0) {
      gl.uniform3fv(this.u("uObjU"), U);
      gl.uniform3fv(this.u("uObjV"), V);
      gl.uniform3fv(this.u("uObjSU"), SU);
      gl.uniform3fv(this.u("uObjSV"), SV);
      gl.uniform4fv(this.u("uObjGain"), gain);
      gl.uniform4fv(this.u("uObjFx"), fx);
      gl.uniform4fv(this.u("uObjSh"), sh);
    }
  }

  setUniforms(settings: DevelopSettings, flipY: number, crop?: Rect, maskShow = -1, refOut = false): void {
    const gl = this.gl;
    gl.useProgram(this.prog);
    this.setMasks(settings, maskShow, refOut);
    this.setObjects(settings);

    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.curve);
    const key = JSON.stringify(settings.curve);
    if (key !== this.curveKey) {
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, curveLut(settings.curve));
      this.curveKey = key;
      this.curveUploads++;
    }
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.src);
    gl.uniform1i(this.u("uSrc"), 0);
    gl.uniform1i(this.u("uCurve"), 1);

    const c = crop ?? settings.crop;
    const r = quarter(settings.rot);
    const [Wo, Ho] = r % 2 === 1 ? [this.picH, this.picW] : [this.picW, this.picH];
    gl.uniform2f(this.u("uSrcSize"), this.srcW, this.srcH);
    gl.uniform4f(this.u("uFrame"), this.frame.x, this.frame.y, this.frame.w, this.frame.h);
    gl.uniform2f(this.u("uOriSize"), Wo, Ho);
    gl.uniform4f(this.u("uCrop"), c.x, c.y, c.w, c.h);
    gl.uniform1f(this.u("uAngle"), (settings.angle * Math.PI) / 180);
    gl.uniform1i(this.u("uRot"), r);
    gl.uniform2f(this.u("uFlip"), settings.flipH ? 1 : 0, settings.flipV ? 1 : 0);
    gl.uniform1f(this.u("uBlurLod"), Math.max(1, Math.log2(Math.max(this.srcW, this.srcH, 1)) - 6));
    gl.uniform1f(this.u("uFlipY"), flipY);
    gl.uniform1f(this.u("uOutAspect"), (Wo * c.w) / Math.max(1, Ho * c.h));

    gl.uniform1f(this.u("uExposure"), settings.exposure);
    const per100 = [
      ["uTemp", settings.temp], ["uTint", settings.tint], ["uContrast", settings.contrast],
      ["uHighlights", settings.highlights], ["uShadows", settings.shadows], ["uWhites", settings.whites],
      ["uBlacks", settings.blacks], ["uTexture", settings.texture], ["uClarity", settings.clarity],
      ["uDehaze", settings.dehaze], ["uVibrance", settings.vibrance], ["uSaturation", settings.saturation],
      ["uSharpen", settings.sharpen], ["uNoise", settings.noise], ["uVignette", settings.vignette],
      ["uGrain", settings.grain],
    ] as const;
    for (const [name, v] of per100) gl.uniform1f(this.u(name), v / 100);
    gl.uniform1f(this.u("uBw"), settings.bw ? 1 : 0);

    if (settings.lens && this.lens) {
      gl.uniform1f(this.u("uLensUnit"), this.lens.unit);
      gl.uniform4f(this.u("uLens"), this.lens.a, this.lens.b, this.lens.c, this.lens.scale);
    } else {
      gl.uniform1f(this.u("uLensUnit"), 0);
      gl.uniform4f(this.u("uLens"), 0, 0, 0, 1);
    }
    gl.uniform1f(this.u("uCameraLook"), this.isFloat && settings.profile !== "linear" ? 1 : 0);

    const per = (list: number[]) => Float32Array.from({ length: 8 }, (_, i) => (Number(list[i]) || 0) / 100);
    gl.uniform1fv(this.u("uHslH"), per(settings.hsl.h));
    gl.uniform1fv(this.u("uHslS"), per(settings.hsl.s));
    gl.uniform1fv(this.u("uHslL"), per(settings.hsl.l));
    gl.uniform1fv(this.u("uHslC"), Float32Array.from(BAND_HUES));

    const g = settings.grade;
    gl.uniform3fv(this.u("uGradeSh"), gradeTint(g.sh.h, g.sh.s));
    gl.uniform3fv(this.u("uGradeMid"), gradeTint(g.mid.h, g.mid.s));
    gl.uniform3fv(this.u("uGradeHi"), gradeTint(g.hi.h, g.hi.s));
    gl.uniform1f(this.u("uGradeBalance"), g.balance / 100);
  }

  // ---- drawing ----

  draw(settings: DevelopSettings, viewRect: Rect, crop?: Rect, maskShow = -1): void {
    const gl = this.gl;
    if (this.lost) return;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clearColor(0.047, 0.047, 0.051, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!this.src) return;
    this.setUniforms(settings, 1, crop, maskShow);
    gl.viewport(
      Math.round(viewRect.x),
      Math.round(this.canvas.height - viewRect.y - viewRect.h),
      Math.round(viewRect.w),
      Math.round(viewRect.h),
    );
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  /**
   * Draws the whole output onto a w × h canvas for encoding and returns the
   * canvas to encode. Some web views give a drawing buffer smaller than asked
   * for very large canvases; then the picture is rendered through a framebuffer
   * into a 2D canvas of the full size instead, never cut off.
   */
  renderToCanvas(settings: DevelopSettings, w: number, h: number): AnyCanvas {
    const gl = this.gl;
    this.live();
    this.canvas.width = w;
    this.canvas.height = h;
    if (gl.drawingBufferWidth < w || gl.drawingBufferHeight < h) return this.renderViaFramebuffer(settings, w, h);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, w, h);
    if (this.src) {
      this.setUniforms(settings, 1);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    this.live();
    return this.canvas;
  }

  private renderViaFramebuffer(settings: DevelopSettings, w: number, h: number): AnyCanvas {
    if (w > this.maxSize || h > this.maxSize) throw new Error(TOO_LARGE);
    const px = this.renderPixels(settings, w, h);
    for (let i = 3; i < px.length; i += 4) px[i] = 255;
    // Give the drawing buffer back its memory; the picture lives in the 2D canvas.
    this.canvas.width = 1;
    this.canvas.height = 1;
    this.fboSize = { w: 0, h: 0 };
    if (this.fboTex) this.gl.deleteTexture(this.fboTex);
    this.fboTex = null;
    return pixelsCanvas(px, w, h);
  }

  renderPixels(settings: DevelopSettings, w: number, h: number, crop?: Rect, refOut = false): Uint8Array {
    const gl = this.gl;
    this.live();
    if (!this.fbo || this.fboSize.w !== w || this.fboSize.h !== h) {
      if (this.fboTex) gl.deleteTexture(this.fboTex);
      this.fboTex = null;
      this.fboSize = { w: 0, h: 0 };
      if (!(w >= 1 && h >= 1 && w <= this.maxSize && h <= this.maxSize)) throw new Error(TOO_LARGE);
      if (!this.fbo) this.fbo = gl.createFramebuffer();
      this.clearErrors();
      const tex = gl.createTexture()!;
      gl.activeTexture(gl.TEXTURE2);
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.bindFramebuffer(gl.FRAMEBUFFER, this.fbo);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      const failure = this.refused() ?? (complete ? null : TOO_LARGE);
      if (failure !== null) {
        gl.deleteTexture(tex);
        throw new Error(failure);
      }
      this.fboTex = tex;
      this.fboSize = { w, h };
    }
    const out = new Uint8Array(w * h * 4);
    if (this.src) {
      this.setUniforms(settings, -1, crop, -1, refOut);
      gl.bindFramebuffer(gl.FRAMEBUFFER, this.fbo);
      gl.viewport(0, 0, w, h);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, out);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      // A device lost during the draw reads back zeros: never hand them on as a picture.
      this.live();
    }
    return out;
  }

  /** Rows read back per band from a float target w pixels wide. */
  static bandRows(w: number, h: number): number {
    return Math.max(1, Math.min(h, Math.floor(BAND_PIXELS / Math.max(1, w))));
  }

  renderPixels16(settings: DevelopSettings, w: number, h: number): Uint16Array {
    this.live();
    if (!this.floatMips) throw new Error(NO_16BIT);
    const gl = this.gl;
    const tex = gl.createTexture();
    const fb = gl.createFramebuffer();
    try {
      gl.activeTexture(gl.TEXTURE2);
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, null);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      const out = new Uint16Array(w * h * 3);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) {
        this.live();
        throw new Error(NO_16BIT_SIZE);
      }
      if (this.src) {
        this.setUniforms(settings, -1);
        gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
        gl.viewport(0, 0, w, h);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        const rows = Renderer.bandRows(w, h);
        const buf = new Float32Array(w * rows * 4);
        gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
        for (let y0 = 0; y0 < h; y0 += rows) {
          const n = Math.min(rows, h - y0);
          const view = n === rows ? buf : buf.subarray(0, w * n * 4);
          gl.readPixels(0, y0, w, n, gl.RGBA, gl.FLOAT, view);
          const base = y0 * w * 3;
          for (let p = 0; p < w * n; p++) {
            for (let c = 0; c < 3; c++) {
              const v = view[p * 4 + c];
              out[base + p * 3 + c] = Math.round((v < 0 ? 0 : v > 1 ? 1 : v) * 65535);
            }
          }
        }
        this.live();
      }
      return out;
    } finally {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.deleteFramebuffer(fb);
      gl.deleteTexture(tex);
    }
  }

  histogram(settings: DevelopSettings): HistogramData {
    const size = outputSize(this.picW, this.picH, settings);
    const k = 256 / Math.max(size.w, size.h);
    const w = Math.max(1, Math.round(size.w * k));
    const h = Math.max(1, Math.round(size.h * k));
    const px = this.renderPixels(settings, w, h);
    const out: HistogramData = { r: new Uint32Array(256), g: new Uint32Array(256), b: new Uint32Array(256), l: new Uint32Array(256) };
    for (let i = 0; i < px.length; i += 4) {
      const R = px[i], G = px[i + 1], B = px[i + 2];
      out.r[R]++;
      out.g[G]++;
      out.b[B]++;
      out.l[Math.min(255, Math.round(0.2126 * R + 0.7152 * G + 0.0722 * B))]++;
    }
    return out;
  }

  sampleRef(settings: DevelopSettings, x: number, y: number): RefColour {
    const c = settings.crop;
    const win: Rect = { x: c.x + (x - 0.006) * c.w, y: c.y + (y - 0.006) * c.h, w: 0.012 * c.w, h: 0.012 * c.h };
    const px = this.renderPixels(settings, 8, 8, win, true);
    let r = 0, g = 0, b = 0;
    for (let i = 0; i < px.length; i += 4) {
      r += px[i];
      g += px[i + 1];
      b += px[i + 2];
    }
    const d = 64 * 255;
    return refOf(r / d, g / d, b / d);
  }
}
